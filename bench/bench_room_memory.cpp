// Memory of the application with a room open in a real window: a member's store with a room of
// 100,000 messages (a tenth of them paragraphs), Xvfb with openbox, all in a network namespace
// of its own. The room is chosen in the rail like a user does, its newest bubble awaited, and the
// process left alone for 60 s. Once with Qt Quick's software renderer and once with OpenGL (on
// this machine Mesa's software rasteriser); each prints the platform and renderer the process
// reported. Goal: resident memory at most 150 MiB after 60 s.
// Usage: bench_room_memory [messages, default 100000] [idle seconds, default 60]
#include "appbench.h"
#include "db/appdatabase.h"
#include "db/roomcompanions.h"
#include "db/sqlitedatabase.h"
#include "support/desktopsession.h"
#include "support/loopbackports.h"
#include "support/probedprocess.h"
#include "support/procstatus.h"
#include "support/tempenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

constexpr double memoryGoalMiB = 150;
constexpr int startTimeoutMs = 60000;

const QString roomId = u"room-big"_s;
const QString owner = u"peer-owner"_s;

// Every tenth message a paragraph the bubble wraps over several lines.
QString bodyOf(qint64 seq)
{
    const QString text = u"Message number "_s + QString::number(seq);
    return seq % 10 ? text : QString(text + u", a longer one that the bubble wraps, see www.example.com."_s).repeated(6);
}

QCoro::Task<void> seedStore(QString folder, qint64 count)
{
    AppDatabase db(folder);
    auto room = RoomsCompanion::insert(roomId, owner, 1, LocalRole::Member);
    room.name = u"Big room"_s;
    co_await db.upsertRoom(room);
    auto member = RoomMembersCompanion::insert(roomId, owner, MemberRole::Owner, 1);
    member.alias = u"Kitchen laptop"_s;
    co_await db.upsertMember(member);
    for (qint64 first = 1; first <= count; first += 10'000) {
        QList<CommittedMessageWrite> writes;
        for (qint64 seq = first; seq <= std::min(count, first + 9'999); ++seq) {
            CommittedMessageWrite write;
            write.message = RoomMessagesCompanion::insert(roomId, u"m"_s + QString::number(seq), seq,
                                                          seq % 3 ? owner : u"peer-other"_s,
                                                          1'700'000'000'000 + seq * 1000);
            write.message.body = bodyOf(seq);
            write.cursor = RoomCursorsCompanion::insert(roomId, owner);
            write.cursor.ownerEpoch = 1;
            write.cursor.lastRoomSeq = seq;
            writes.append(write);
        }
        co_await db.applyCommittedMessages(roomId, std::move(writes));
    }
    co_await db.close();
}

double statusMiB(qint64 pid, const char *field)
{
    const auto kib = test::procStatusKiB(pid, field);
    return kib ? double(*kib) / 1024.0 : -1;
}

struct Measured
{
    bool ok = false;
    double rss = -1;
    double anon = -1;
    double file = -1;
    double peak = -1;
    QStringList renderer;
};

Measured measure(const test::DesktopSession &session, const QString &renderer, qint64 count, int idleSeconds)
{
    Measured m;
    QProcessEnvironment env = session.environment();
    env.insert(u"VARNESK_INSTANCE_PORT"_s, QString::number(test::freeLoopbackPort()));
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    // Qt says which scene graph and which GL it drew with.
    env.insert(u"QSG_INFO"_s, u"1"_s);
    if (renderer == u"software"_s)
        env.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
    else
        env.remove(u"QT_QUICK_BACKEND"_s);
    test::ProbedProcess app(QStringLiteral(VARNESK_APP_PROBE), {}, env, startTimeoutMs);
    if (!app.awaitLine("probe ready")) {
        std::printf("%s: the application did not start\n%s\n", qPrintable(renderer), app.report().constData());
        return m;
    }
    const auto tile = app.awaitWhere(u"roomRail/room-rail-item-"_s + roomId);
    if (!tile.at || !session.click(*tile.at)) {
        std::printf("%s: the room's tile was not there to click\n", qPrintable(renderer));
        return m;
    }
    if (!app.awaitWhere(u"roomPane/bubble_m"_s + QString::number(count)).at) {
        std::printf("%s: the room's newest message was not drawn\n", qPrintable(renderer));
        return m;
    }
    // Idle with the room open: nothing happens but the event loop.
    app.process().waitForFinished(idleSeconds * 1000);
    const qint64 pid = app.process().processId();
    m.rss = statusMiB(pid, "VmRSS");
    m.anon = statusMiB(pid, "RssAnon");
    m.file = statusMiB(pid, "RssFile");
    m.peak = statusMiB(pid, "VmHWM");
    m.ok = m.rss >= 0;
    for (const QByteArray &line : app.lines() + QByteArray(app.report()).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if ((text.contains(u"GL_RENDERER"_s) || text.contains(u"backend"_s, Qt::CaseInsensitive)
             || text.contains(u"render loop"_s, Qt::CaseInsensitive)
             || text.contains(u"renderer"_s, Qt::CaseInsensitive))
            && !m.renderer.contains(text))
            m.renderer.append(text);
    }
    return m;
}

int bench(qint64 count, int idleSeconds)
{
    test::DesktopSession session;
    if (!session.isReady()) {
        std::printf("no X session: %s\n", qPrintable(session.skipReason()));
        return 1;
    }
    test::TempEnv env;
    selectSqliteBinding();
    QCoro::waitFor(seedStore(env.filePath(u"data/varnesk"_s), count));
    bool met = true;
    for (const QString &renderer : {u"software"_s, u"opengl"_s}) {
        const Measured m = measure(session, renderer, count, idleSeconds);
        if (!m.ok)
            return 1;
        std::printf("platform xcb (Xvfb, openbox), renderer asked: %s\n", qPrintable(renderer));
        for (const QString &line : m.renderer)
            std::printf("  %s\n", qPrintable(line));
        std::printf("%-52s %7.1f MiB (goal <= %.0f MiB) %s\n",
                    qPrintable(u"resident, room of %1 open, after %2 s"_s.arg(count).arg(idleSeconds)), m.rss,
                    memoryGoalMiB, m.rss <= memoryGoalMiB ? "ok" : "MISSED");
        std::printf("%-52s %7.1f / %.1f / %.1f MiB\n", "  of it anonymous / file-backed; peak", m.anon, m.file,
                    m.peak);
        met = met && m.rss <= memoryGoalMiB;
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return test::runAppBench(argc, argv, 1, [&] {
        const qint64 count = argc > 1 ? std::max<qint64>(1, QString::fromLocal8Bit(argv[1]).toLongLong()) : 100'000;
        const int idle = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 60;
        return bench(count, idle);
    });
}
