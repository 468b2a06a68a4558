#include "app/linux/linuxhost.h"
#include "support/ownnetns.h"
#include "support/loopbackports.h"
#include "support/tempenv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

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
            if (!text.contains(u": Startup: "_s))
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
