// A second start while the application runs: how long until the new process has told the
// running one and left. Goal: exit code 0 within one second. Runs the built application inside
// a network namespace of its own. Usage: bench_second_start [starts, default 10]
#include "appbench.h"
#include "support/loopbackports.h"
#include "support/netns.h"
#include "support/tempenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// One instance is started and kept running while further processes are launched against the same
// guard port, one after another, each timed from just before its launch until it has ended. The
// running instance is stopped before the figures are worked out. The goal is judged on the slowest
// start and on every exit code, while the median is only printed.
constexpr qint64 goalMs = 1000;
// Far above the goal, so that a start of 5 seconds is still measured and reported as slow instead
// of being cut off.
constexpr int startTimeoutMs = 30000;

// The application without a display, its guard on the given port.
void prepare(QProcess &process, quint16 guardPort)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    env.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(guardPort));
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(VARNESK_EXECUTABLE));
}

int bench(int starts)
{
    test::TempEnv env;
    const quint16 guardPort = test::freeLoopbackPort();
    QProcess first;
    prepare(first, guardPort);
    first.start();
    // The first frame shows that the first instance is up; starts timed before that would not be
    // measured against a running application.
    const auto ready = test::waitForLine(
        first, [](const QString &line) { return line.contains(u"Startup: First frame rendered"_s); },
        startTimeoutMs);
    if (!ready) {
        std::printf("the first instance did not start\n");
        return 1;
    }

    std::vector<qint64> times;
    bool allZero = true;
    for (int i = 0; i < starts; ++i) {
        QProcess second;
        prepare(second, guardPort);
        QElapsedTimer clock;
        clock.start();
        second.start();
        // A start without an end adds no time to the list, but it clears allZero, so the goal is
        // missed even if the others were quick. The wait after kill keeps it from overlapping the
        // next start.
        if (!second.waitForFinished(startTimeoutMs)) {
            std::printf("start %d did not end\n", i + 1);
            second.kill();
            second.waitForFinished();
            allZero = false;
            continue;
        }
        times.push_back(clock.elapsed());
        // The exit code only has meaning after a normal exit, so a crash counts as a failure too.
        allZero = allZero && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }
    first.terminate();
    first.waitForFinished(startTimeoutMs);
    if (times.empty())
        return 1;

    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];
    // Nine starts of 200 ms and one of 1,100 ms miss the goal, though their median is 200 ms.
    const bool met = allZero && times.back() <= goalMs;
    std::printf("%-14s %8s %8s %8s %8s %s\n", "case", "min ms", "median", "max ms", "goal ms",
                "exit 0");
    std::printf("%-14s %8lld %8lld %8lld %8lld %s\n", "second start", static_cast<long long>(times.front()),
                static_cast<long long>(median), static_cast<long long>(times.back()),
                static_cast<long long>(goalMs), allZero ? "yes" : "no");
    std::printf("goals %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return test::runAppBench(argc, argv, 0, [&] {
        const int starts = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
        // Zero, a negative number or text that is not a number falls back to 10.
        return bench(starts > 0 ? starts : 10);
    });
}
