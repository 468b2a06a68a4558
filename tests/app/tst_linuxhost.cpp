#include "app/linux/linuxhost.h"
#include "framework/http/tlsconfig.h"
#include "framework/json.h"
#include "support/curl.h"
#include "support/ownnetns.h"
#include "support/loopbackports.h"
#include "support/tempenv.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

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
