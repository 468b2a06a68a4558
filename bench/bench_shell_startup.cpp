// Start-up of the desktop shell in a real window: an identity made by an earlier run, a room
// store of 50 rooms and 10,000 messages, Xvfb with openbox and the software renderer, all in a
// network namespace of its own. Goals: the first frame within 400 ms of the process start;
// resident memory at most 150 MiB after 60 s idle.
// Usage: bench_shell_startup [starts, default 5] [idle seconds, default 60]
#include "appbench.h"
#include "db/appdatabase.h"
#include "db/roomcompanions.h"
#include "db/sqlitedatabase.h"
#include "support/procstatus.h"
#include "support/desktopsession.h"
#include "support/loopbackports.h"
#include "support/netns.h"
#include "support/tempenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr qint64 firstFrameGoalMs = 400;
constexpr double memoryGoalMiB = 150;
constexpr int startTimeoutMs = 60000;

QCoro::Task<void> seedStore(QString folder)
{
    AppDatabase db(folder);
    for (int r = 0; r < 50; ++r) {
        const QString id = u"room-"_s + QString::number(r);
        auto room = RoomsCompanion::insert(id, r % 2 ? u"peer-b"_s : u"me"_s, r,
                                           r % 2 ? LocalRole::Member : LocalRole::Owner);
        room.name = u"Room "_s + QString::number(r);
        co_await db.upsertRoom(room);
        for (int m = 0; m < 200; ++m) {
            const qint64 seq = m + 1;
            auto message = RoomMessagesCompanion::insert(id, id + u"-msg-"_s + QString::number(seq), seq,
                                                         u"peer-b"_s, 1700000000000 + seq);
            message.body = u"message number "_s + QString::number(seq);
            message.committedAt = std::optional<qint64>(1700000000000 + seq);
            co_await db.insertMessageIfAbsent(message);
        }
    }
    co_await db.close();
}

struct Run
{
    std::unique_ptr<QProcess> process;
    qint64 firstFrameMs = -1;
    QStringList said;
};

Run start(const test::DesktopSession &session, quint16 guardPort)
{
    Run run;
    run.process = std::make_unique<QProcess>();
    QProcessEnvironment env = session.environment();
    env.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(guardPort));
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    run.process->setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    run.process->start(QStringLiteral(VARNESK_EXECUTABLE), {});
    const auto line = test::waitForLine(
        *run.process, [](const QString &l) { return l.contains(u"Startup: First frame rendered"_s); },
        startTimeoutMs, &run.said);
    if (line)
        run.firstFrameMs = clock.elapsed();
    return run;
}

void stop(Run &run)
{
    run.process->terminate();
    if (!run.process->waitForFinished(startTimeoutMs))
        run.process->kill();
    run.process->waitForFinished(startTimeoutMs);
}

double residentMiB(qint64 pid)
{
    const auto kib = test::procStatusKiB(pid, "VmRSS");
    return kib ? double(*kib) / 1024.0 : -1;
}

int bench(int starts, int idleSeconds)
{
    test::DesktopSession session;
    if (!session.isReady()) {
        std::printf("no X session: %s\n", qPrintable(session.skipReason()));
        return 1;
    }
    test::TempEnv env;
    selectSqliteBinding();
    // Where the application looks: its XDG data folder (this process's own paths are in test
    // mode, and would point elsewhere).
    const QString store = env.filePath(u"data/varnesk"_s);
    QCoro::waitFor(seedStore(store));
    const quint16 guardPort = test::freeLoopbackPort();

    // The first run makes the identity.
    Run first = start(session, guardPort);
    if (first.firstFrameMs < 0) {
        std::printf("the application did not start\n");
        return 1;
    }
    stop(first);

    std::vector<qint64> times;
    Run last;
    for (int i = 0; i < starts; ++i) {
        Run run = start(session, guardPort);
        if (run.firstFrameMs < 0) {
            std::printf("start %d drew no frame\n", i + 1);
            return 1;
        }
        times.push_back(run.firstFrameMs);
        if (i + 1 < starts)
            stop(run);
        else
            last = std::move(run);
    }
    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];

    // Idle: nothing happens but the event loop; the process is left alone meanwhile.
    last.process->waitForFinished(idleSeconds * 1000);
    const double rss = residentMiB(last.process->processId());
    stop(last);

    // Where the last start spent its time, in the application's own words.
    for (const QString &l : std::as_const(last.said))
        if (l.contains(u"Startup: "_s) && l.contains(u" in "_s))
            std::printf("%s\n", qPrintable(l));
    std::printf("%-44s %10s %10s %8s\n", "measure", "value", "goal", "result");
    std::printf("%-44s %7lld ms %7lld ms %8s\n", "first frame after process start (median)",
                static_cast<long long>(median), static_cast<long long>(firstFrameGoalMs),
                median <= firstFrameGoalMs ? "ok" : "MISSED");
    std::printf("%-44s %7lld ms %10s\n", "first frame after process start (slowest)",
                static_cast<long long>(times.back()), "");
    std::printf("%-44s %6.1f MiB %6.1f MiB %8s\n",
                qPrintable(u"resident memory after %1 s idle"_s.arg(idleSeconds)), rss, memoryGoalMiB,
                rss >= 0 && rss <= memoryGoalMiB ? "ok" : "MISSED");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return test::runAppBench(argc, argv, 1, [&] {
        const int starts = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
        const int idle = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 60;
        return bench(starts, idle);
    });
}
