/*
 * Tests log line formatting and the verbose switch directly, and the real output by running this
 * same executable a second time. With "--child" and a level, main sets up the logger, writes three
 * records and exits without running a test. The parent collects that output, replaces the time
 * stamp and compares the lines. The child branch and the rows of childProcess_data must therefore
 * agree on component, texts and order.
 */
#include "framework/errors.h"
#include "framework/logger.h"

#include <QProcess>
#include <QtTest>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Builds the moment from local calendar time, so the expected stamp holds in whatever time zone
// the test runs. std::tm counts years from 1900 and months from 0: May 2026 becomes 126 and 4.
qint64 localMicros(int y, int mo, int d, int h, int mi, int s, int micros)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving time applies. A fixed 0 or 1
    // could shift the result by an hour.
    t.tm_isdst = -1;
    return qint64(std::mktime(&t)) * 1000000 + micros;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fraction has three digits when the microseconds are a multiple of 1000 and six
    // otherwise: 104000 gives .104, 104512 gives .104512 and 7 gives .000007.
    void lineFormat_data()
    {
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("micros shown") << 104512 << u"2026-05-04 09:12:33.104512"_s;
        QTest::newRow("whole millis") << 104000 << u"2026-05-04 09:12:33.104"_s;
        QTest::newRow("zero") << 0 << u"2026-05-04 09:12:33.000"_s;
        QTest::newRow("micros only") << 7 << u"2026-05-04 09:12:33.000007"_s;
    }

    void lineFormat()
    {
        QFETCH(int, micros);
        QFETCH(QString, stamp);
        const qint64 when = localMicros(2026, 5, 4, 9, 12, 33, micros);
        QCOMPARE(formatLogLine(LogLevel::Info, when, u"Startup", u"Bootstrap ready in 412 ms"),
                 u"INFO: "_s + stamp + u": Startup: Bootstrap ready in 412 ms"_s);
    }

    // Arguments must match exactly, so neither "-vv" nor a bare "verbose" counts.
    void verboseFlag()
    {
        QVERIFY(verboseRequested({u"a"_s, u"--verbose"_s}));
        QVERIFY(verboseRequested({u"-v"_s}));
        QVERIFY(!verboseRequested({u"-vv"_s, u"verbose"_s}));
    }

    // The records as a real process writes them: levels filtered by the root level, errors
    // after " — ", each line on standard output.
    void childProcess_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("info") << u"info"_s
                              << QStringList{u"INFO: * : Comp: hello"_s,
                                             u"WARNING: * : Comp: failed — Bad state: x"_s};
        QTest::newRow("all") << u"all"_s
                             << QStringList{u"FINE: * : Comp: detail"_s, u"INFO: * : Comp: hello"_s,
                                            u"WARNING: * : Comp: failed — Bad state: x"_s};
    }

    void childProcess()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, expected);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, level});
        QVERIFY(child.waitForFinished(20000));
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // The loop below indexes expected by line number, so the sizes have to agree first.
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            // Replace the time with "*" before comparing.
            QStringList parts = lines[i].split(u": "_s);
            // The time contains colons without a following space, so splitting at ": " leaves it
            // whole at index 1. "Bad state: x" adds a fifth part, which is why this is a lower
            // bound.
            QVERIFY(parts.size() >= 4);
            QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"_s)
                        .match(parts[1]).hasMatch());
            parts[1] = u"*"_s;
            // Joining yields "INFO: *: Comp: hello" while the rows are written "INFO: * : Comp:
            // hello". The same replacement on both sides removes that difference.
            QCOMPARE(parts.join(u": "_s).replace(u"* : "_s, u"*: "_s),
                     QString(expected[i]).replace(u"* : "_s, u"*: "_s));
        }
    }
};

int main(int argc, char **argv)
{
    // This has to come before qExec, which would otherwise take "--child" for one of its own
    // options.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        initLogger(qstrcmp(argv[2], "all") == 0 ? LogLevel::All : LogLevel::Info);
        static const Logger log("Comp");
        log.fine(u"detail"_s);
        log.info(u"hello"_s);
        log.warning(u"failed"_s, std::make_exception_ptr(varnesk::StateError(u"x"_s)));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logger.moc"
