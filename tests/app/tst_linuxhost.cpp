#include "app/linux/linuxhost.h"
#include "core/persistence/jsonpreferencesstore.h"
#include "core/persistence/persistenceservice.h"
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "framework/http/tlsconfig.h"
#include "framework/json.h"
#include "i18n/localesettings.h"
#include "platform/linux/linuxdataprotection.h"
#include "support/awaitresult.h"
#include "support/curl.h"
#include "support/ownnetns.h"
#include "support/loopbackports.h"
#include "support/sqlitecli.h"
#include "support/tempenv.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// Turns what a file holds into its damaged form.
using Damage = std::function<QByteArray(const QByteArray &)>;
Q_DECLARE_METATYPE(Damage)

namespace {

using test::curl;
using test::CurlAnswer;

constexpr int startTimeout = 30000;

// The built application, started without a display in the test's private home.
class App
{
public:
    explicit App(quint16 guardPort)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            env.remove(name);
        env.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(guardPort));
        m_process.setProcessEnvironment(env);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_output += m_process.readAllStandardOutput(); });
    }
    ~App()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(startTimeout);
        }
    }

    void start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(VARNESK_EXECUTABLE), arguments);
    }

    QProcess &process() { return m_process; }

    // The messages of the logger "Startup", each line checked for the record format, with the
    // millisecond counts replaced by N.
    QStringList startupMessages() const
    {
        static const QRegularExpression line(
            u"^INFO: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?: Startup: (.*)$"_s);
        QStringList messages;
        for (const QString &text : QString::fromUtf8(m_output).split(u'\n')) {
            // Warnings (no tray on offscreen) are not part of the timing lines.
            if (!text.contains(u": Startup: "_s) || text.startsWith(u"WARNING: "_s))
                continue;
            const auto match = line.match(text);
            messages.append(match.hasMatch()
                                ? match.captured(2).replace(QRegularExpression(u"\\d+ ms$"_s), u"N ms"_s)
                                : u"malformed: "_s + text);
        }
        return messages;
    }

    bool hasStartedItsWindow() const { return m_output.contains("Startup: First frame rendered in"); }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The port a started application serves the LAN protocol on, by default over HTTPS.
const QString lanApi = u"https://127.0.0.1:53317/api/trelvo/v2"_s;

// Asks for the info until the server answers, the application ends or the time is up. Each
// try takes a while, so the time is counted here rather than by QTRY.
CurlAnswer awaitInfo(const QProcess &app)
{
    const QDeadlineTimer deadline(startTimeout);
    while (!deadline.hasExpired() && app.state() != QProcess::NotRunning) {
        if (CurlAnswer answer = curl(lanApi + u"/info"_s); answer.ran)
            return answer;
        QTest::qWait(100); // also reads the application's output
    }
    return {};
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Where the started application keeps its files, below the test's home.
const QString preferencesFile = u"config/varnesk/preferences.json"_s;
const QString keyFile = u"config/varnesk/identity-sealing.key"_s;
const QString storeFile = u"data/varnesk/varnesk_rooms.sqlite"_s;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

Json parseJson(const QByteArray &text)
{
    return Json::parse(text.constBegin(), text.constEnd());
}

// The preferences with some values changed.
Damage preferencesWith(std::function<void(Json &)> change)
{
    return [change](const QByteArray &text) {
        Json preferences = parseJson(text);
        change(preferences);
        return serializeJson(preferences);
    };
}

// Whether a WARNING line names the file and says what is wrong with it.
bool warned(const QByteArray &output, const QString &file, const QString &told)
{
    for (const QString &line : QString::fromUtf8(output).split(u'\n')) {
        if (line.startsWith(u"WARNING: "_s) && line.contains(file) && line.contains(told))
            return true;
    }
    return false;
}

} // namespace

// The application only ever runs inside the test's own network namespace.
#define REQUIRE_OWN_NETWORK_NAMESPACE()                                                            \
    if (!test::inOwnNetworkNamespace())                                                            \
        QSKIP("ip netns is unavailable (needs root and iproute2): the application is not started")

class TestLinuxHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arguments_data()
    {
        QTest::addColumn<QByteArrayList>("argv");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QByteArrayList{"varnesk"} << QStringList{};
        QTest::newRow("utf-8") << QByteArrayList{"varnesk", "-v", "\xc3\xa4\xe6\x96\x87"}
                               << QStringList{u"-v"_s, u"ä文"_s};
        QTest::newRow("invalid utf-8 keeps its place")
            << QByteArrayList{"varnesk", "\xff\xfe", "--verbose"} << QStringList{QString(), u"--verbose"_s};
        QTest::newRow("empty") << QByteArrayList{"varnesk", ""} << QStringList{QString()};
    }

    void arguments()
    {
        QFETCH(QByteArrayList, argv);
        QFETCH(QStringList, expected);
        std::vector<const char *> raw;
        for (const QByteArray &a : argv)
            raw.push_back(a.constData());
        QCOMPARE(entryArguments(int(raw.size()), raw.data()), expected);
    }

    // Without a display the application runs offscreen and says so; the start-up timings follow.
    // A second start while it runs tells it and leaves with code 0.
    void startAndSecondStart()
    {
        REQUIRE_OWN_NETWORK_NAMESPACE();
        test::TempEnv env;
        const quint16 port = test::freeLoopbackPort();
        App first(port);
        first.start({u"-v"_s});
        QTRY_VERIFY_WITH_TIMEOUT(first.hasStartedItsWindow(), startTimeout);
        QCOMPARE(first.startupMessages(),
                 (QStringList{u"No display found: running on the offscreen platform"_s,
                              u"Preferences and identity ready in N ms"_s,
                              u"Bootstrap ready in N ms"_s, u"First frame rendered in N ms"_s}));

        App second(port);
        second.start({});
        QVERIFY(second.process().waitForFinished(startTimeout));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(!second.output().contains("Bootstrap ready"), second.output().constData());
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    // Preferences that cannot be stored end start-up: the failure is logged, no window is
    // started, and the process ends with code 1.
    void preferencesFailure()
    {
        REQUIRE_OWN_NETWORK_NAMESPACE();
        test::TempEnv env;
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(QDir(config).removeRecursively());
        QFile blocker(config);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        App app(test::freeLoopbackPort());
        app.start({});
        QVERIFY(app.process().waitForFinished(startTimeout));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 1);
        const QString output = QString::fromUtf8(app.output());
        QVERIFY2(QRegularExpression(u"^WARNING: [^\n]*: Startup: Start-up failed — \\S"_s,
                                    QRegularExpression::MultilineOption)
                     .match(output)
                     .hasMatch(),
                 qPrintable(output));
        QVERIFY(!output.contains(u"Bootstrap ready"_s));
        QVERIFY(!app.hasStartedItsWindow());
        QVERIFY2(!output.contains(u": ServerLifecycle: "_s), qPrintable(output));
    }

    // The road of a LAN file offer against the started application, from outside: its HTTPS
    // server answers on the default port with the certificate it reports, takes a small offer
    // from an unknown device without asking and saves the file in the downloads folder. SIGTERM
    // then ends it with code 0.
    void receiveFileFromOutside()
    {
        REQUIRE_OWN_NETWORK_NAMESPACE();
        if (QStandardPaths::findExecutable(u"curl"_s).isEmpty())
            QSKIP("curl is not installed (scripts/setup installs it)");
        test::TempEnv env;
        App app(test::freeLoopbackPort());
        app.start({});

        const CurlAnswer info = awaitInfo(app.process());
        QVERIFY2(info.ran, app.output().constData());
        QCOMPARE(info.status, 200);
        const Json infoJson = decodeJsonObject(info.body, u"InfoDto");
        QCOMPARE(info.certificates.size(), 1);
        QCOMPARE(requireString(infoJson, "fingerprint"), certificateFingerprint(info.certificates.first().toDer()));
        QVERIFY(!requireString(infoJson, "alias").isEmpty());

        const QByteArray content = "A note sent over the LAN.\n";
        const QString notePath = env.filePath(u"note.txt"_s);
        QFile note(notePath);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write(content);
        note.close();
        Json offer;
        offer["info"] = Json{{"alias", "Outside"}, {"version", "2.1"}, {"deviceModel", nullptr},
                             {"deviceType", "headless"}, {"fingerprint", "OUTSIDE-SENDER"},
                             {"port", 53317}, {"protocol", "https"}, {"download", false}};
        offer["files"]["n1"] = Json{
            {"id", "n1"}, {"fileName", "note.txt"}, {"size", content.size()},
            {"fileType", "text/plain"},
            {"hash", QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString()}};
        const CurlAnswer prepared =
            curl(lanApi + u"/prepare-upload"_s,
                 {u"-H"_s, u"Content-Type: application/json"_s, u"--data-binary"_s,
                  QString::fromUtf8(serializeJson(offer))});
        QVERIFY(prepared.ran);
        QCOMPARE(prepared.status, 200);
        const Json session = decodeJsonObject(prepared.body, u"PrepareUploadResponseDto");
        const QString sessionId = requireString(session, "sessionId");
        const Json *tokens = jsonFind(session, "files");
        QVERIFY(tokens && tokens->is_object());
        const QString token = requireString(*tokens, "n1");

        const CurlAnswer uploaded =
            curl(lanApi + u"/upload?sessionId="_s + sessionId + u"&fileId=n1&token="_s + token,
                 {u"-H"_s, u"Content-Type: application/octet-stream"_s, u"--data-binary"_s,
                  u"@"_s + notePath});
        QVERIFY(uploaded.ran);
        QCOMPARE(uploaded.status, 200);

        const QString inbox = env.filePath(u"home/Downloads/Varnesk"_s);
        QCOMPARE(filesIn(inbox), QStringList{u"note.txt"_s});
        QFile saved(QDir(inbox).filePath(u"note.txt"_s));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), content);

        app.process().terminate();
        QVERIFY(app.process().waitForFinished(startTimeout));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
    }

    // Files of a device that has started before, each damaged in one way: the next start says
    // which file and what is wrong with it, keeps what it cannot read beside it before anything
    // replaces it (an empty file has nothing to keep), and serves the LAN, with a new identity
    // where the old one can never open again.
    void damagedStartStates_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("keptAside");
        QTest::addColumn<bool>("newIdentity");

        QTest::newRow("room store with a page of garbage")
            << storeFile << Damage([](QByteArray bytes) {
                   // The first page holds the header and the schema, the second the rooms.
                   for (qsizetype at = 4096; at < 8192; ++at)
                       bytes[at] = "garbage!"[at % 8];
                   return bytes;
               })
            << u" is damaged — SqliteException(11)"_s << false << false;
        QTest::newRow("empty room store") << storeFile << Damage([](const QByteArray &) { return QByteArray(); })
                                          << u" is empty"_s << false << false;
        QTest::newRow("empty key file") << keyFile << Damage([](const QByteArray &) { return QByteArray(); })
                                        << u" is damaged: it is empty"_s << false << true;
        QTest::newRow("key file cut short")
            << keyFile << Damage([](const QByteArray &key) { return key.left(20); })
            << u" is damaged: it holds a key of 15 bytes, not 32"_s << true << true;
        QTest::newRow("key file of the wrong form")
            << keyFile << Damage([](const QByteArray &) { return QByteArray("not a key\n"); })
            << u" is damaged: it holds no base64 key"_s << true << true;
        QTest::newRow("key file holding another key")
            << keyFile << Damage([](const QByteArray &) { return QByteArray(32, 'k').toBase64(); })
            << u"The protected data does not open with the key in the key file"_s << false << true;
        QTest::newRow("preferences with values of the wrong types")
            << preferencesFile << preferencesWith([](Json &p) {
                   p["tv_version"] = "3";
                   p["tv_alias"] = 7;
                   p["tv_https"] = "yes";
               })
            << u" holds tv_alias as an integer where a text is read"_s << true << false;
        QTest::newRow("identity that is not a text")
            << preferencesFile << preferencesWith([](Json &p) {
                   p["tv_security_context"] = Json::parse(p["tv_security_context"].get<std::string>());
               })
            << u" holds tv_security_context as an object where a text is read"_s << true << true;
    }

    void damagedStartStates()
    {
        REQUIRE_OWN_NETWORK_NAMESPACE();
        if (QStandardPaths::findExecutable(u"curl"_s).isEmpty())
            QSKIP("curl is not installed (scripts/setup installs it)");
        QFETCH(QString, file);
        QFETCH(Damage, damage);
        QFETCH(QString, told);
        QFETCH(bool, keptAside);
        QFETCH(bool, newIdentity);
        test::TempEnv env;
        // No session bus: the identity is sealed with the key file, here and in the application.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + env.filePath(u"no-bus"_s).toUtf8());

        // The device as an earlier start left it, through the application's own steps.
        LinuxDataProtection::Options sealing;
        sealing.keyFilePath = env.filePath(keyFile);
        const auto preferences = test::awaitResult(PersistenceService::initialize(
            test::awaitResult(SharedPreferencesStore::open(env.filePath(preferencesFile))),
            std::make_shared<LinuxDataProtection>(sealing), LocaleSettings::instance()));
        const QString fingerprint = preferences->getSecurityContext().certificateHash;
        const QString sealedIdentity = QString::fromStdString(
            parseJson(readFile(env.filePath(preferencesFile)))["tv_security_context"].get<std::string>());
        {
            selectSqliteBinding();
            AppDatabase store(QFileInfo(env.filePath(storeFile)).absolutePath());
            test::awaitResult(store.getAllRooms());
            test::awaitResult(store.close());
        }

        const QString path = env.filePath(file);
        const QByteArray damaged = damage(readFile(path));
        QVERIFY(writeFile(path, damaged));

        App app(test::freeLoopbackPort());
        app.start({});
        const CurlAnswer info = awaitInfo(app.process());
        QVERIFY2(info.ran, app.output().constData());
        QCOMPARE(info.status, 200);
        const QString served = requireString(decodeJsonObject(info.body, u"InfoDto"), "fingerprint");
        QCOMPARE(served != fingerprint, newIdentity);
        QTRY_VERIFY2_WITH_TIMEOUT(warned(app.output(), path, told), app.output().constData(), startTimeout);

        const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                      .entryList({QFileInfo(path).fileName() + u".unreadable-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        if (keptAside)
            QCOMPARE(readFile(QFileInfo(path).absolutePath() + u'/' + aside.constFirst()), damaged);
        // An identity sealed with a damaged key is kept as it was stored.
        if (file == keyFile)
            QCOMPARE(QString::fromStdString(parseJson(readFile(env.filePath(preferencesFile)))
                                                .value("tv_security_context_backup", std::string())),
                     sealedIdentity);
        if (file == storeFile && damaged.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(test::sqliteRows(path, u"PRAGMA user_version"_s), QStringList{u"7"_s},
                                      startTimeout);

        app.process().terminate();
        QVERIFY(app.process().waitForFinished(startTimeout));
        QCOMPARE(app.process().exitCode(), 0);
    }

    // A port that is taken by something that refuses connections leaves the application unguarded.
    void guardPortRefusing()
    {
        REQUIRE_OWN_NETWORK_NAMESPACE();
        test::TempEnv env;
        test::RefusingPort taken;
        QVERIFY(taken.port() != 0);
        App app(taken.port());
        app.start({});
        QTRY_VERIFY_WITH_TIMEOUT(app.hasStartedItsWindow(), startTimeout);
        QCOMPARE(app.process().state(), QProcess::Running);
    }
};

int main(int argc, char **argv)
{
    if (const auto code = test::rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    QCoreApplication app(argc, argv);
    TestLinuxHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linuxhost.moc"
