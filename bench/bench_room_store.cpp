// Room store throughput: commits of messages through the store's operations (each its own
// transaction, awaited one after another as the owner does), then the loads of a room's whole
// timeline and of the room list. A reference runs the same statements directly on one
// connection on this thread, one transaction per message. The two take turns in rounds (each
// side first in every other round), and the goal is on the median of the rounds' ratios: a
// loaded machine changes its speed within seconds, and a reference measured after the whole
// store run met another machine than the store did.
//
// Usage: bench_room_store [messages]   (default 100000) [rounds, default 20]

#include "db/appdatabase.h"
#include "db/sqliteconnection.h"
#include "db/sqlitedatabase.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const QString benchRoom = u"room-0"_s;

RoomMessagesCompanion committed(qint64 seq)
{
    auto m = RoomMessagesCompanion::insert(benchRoom, u"msg-"_s + QString::number(seq), seq, u"peer-a"_s,
                                           1700000000000 + seq);
    m.body = u"message number "_s + QString::number(seq);
    m.committedAt = std::optional<qint64>(1700000000000 + seq);
    return m;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

QCoro::Task<void> seedRooms(AppDatabase &db)
{
    for (int r = 0; r < 50; ++r) {
        const QString id = u"room-"_s + QString::number(r);
        auto room = RoomsCompanion::insert(id, r % 2 ? u"peer-b"_s : u"me"_s, r, r % 2 ? LocalRole::Member : LocalRole::Owner);
        room.name = u"Room "_s + QString::number(r);
        co_await db.upsertRoom(room);
        auto member = RoomMembersCompanion::insert(id, u"peer-b"_s, MemberRole::Member, r);
        member.memberStatus = MemberStatus::Online;
        co_await db.upsertMember(member);
    }
}

// Commits from..to, their latencies appended.
QCoro::Task<void> commitRange(AppDatabase &db, int from, int to, std::vector<double> &latencies)
{
    QElapsedTimer each;
    for (int i = from; i <= to; ++i) {
        each.start();
        co_await db.insertMessageIfAbsent(committed(i));
        latencies.push_back(double(each.nsecsElapsed()) / 1000.0);
    }
}

template <typename Watch>
double firstLoadMs(Watch &watch)
{
    QSignalSpy loaded(&watch, &WatchStreamBase::loaded);
    QElapsedTimer timer;
    timer.start();
    watch.listen();
    loaded.wait(60000);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The statements of one commit, issued directly: the existing row, the holder of the number,
// the insert, in one transaction.
void referenceCommits(SqliteConnection *c, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        const auto m = committed(i);
        const auto insert = insertStatement("room_messages", m.insertMap());
        c->transaction([&] {
            c->query("SELECT send_state FROM room_messages WHERE room_id = ? AND message_id = ?",
                     {m.roomId.value(), m.messageId.value()}, [](const SqlRow &) {});
            c->query("SELECT message_id, send_state FROM room_messages "
                     "WHERE room_id = ? AND room_seq = ? AND message_id != ? LIMIT 1",
                     {m.roomId.value(), m.roomSeq.value(), m.messageId.value()}, [](const SqlRow &) {});
            c->execute(insert.sql, insert.args);
        });
    }
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const int rounds = std::clamp(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20, 1, count);
    QTemporaryDir dir;
    selectSqliteBinding();

    AppDatabase db(dir.filePath(u"store"_s));
    QCoro::waitFor(seedRooms(db));
    // The reference writes into a fresh copy of the schema.
    {
        AppDatabase referenceStore(dir.filePath(u"reference"_s));
        QCoro::waitFor(referenceStore.getAllRooms());
        QCoro::waitFor(referenceStore.close());
    }
    auto reference = SqliteConnection::open(QDir(dir.filePath(u"reference"_s)).filePath(AppDatabase::fileName));
    reference->executeScript("PRAGMA journal_mode=WAL");
    reference->executeScript("PRAGMA synchronous=NORMAL");

    std::vector<double> latencies;
    latencies.reserve(std::size_t(count));
    std::vector<double> ratios;
    double storeSeconds = 0;
    double referenceSeconds = 0;
    for (int r = 0; r < rounds; ++r) {
        const int from = int(qint64(count) * r / rounds) + 1;
        const int to = int(qint64(count) * (r + 1) / rounds);
        double storeRound = 0;
        double referenceRound = 0;
        const auto storeSide = [&] {
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor(commitRange(db, from, to, latencies));
            storeRound = double(timer.nsecsElapsed()) / 1e9;
        };
        const auto referenceSide = [&] {
            QElapsedTimer timer;
            timer.start();
            referenceCommits(reference.get(), from, to);
            referenceRound = double(timer.nsecsElapsed()) / 1e9;
        };
        if (r % 2 == 0) {
            storeSide();
            referenceSide();
        } else {
            referenceSide();
            storeSide();
        }
        storeSeconds += storeRound;
        referenceSeconds += referenceRound;
        ratios.push_back(referenceRound / storeRound);
    }
    reference.reset();

    auto timeline = db.watchRoomTimeline(benchRoom);
    const double timelineMs = firstLoadMs(*timeline);
    const qsizetype loadedMessages = timeline->value() ? timeline->value()->messages.size() : 0;
    auto rooms = db.watchRoomsWithOwnerStatus(u"me"_s);
    const double roomsMs = firstLoadMs(*rooms);
    const qsizetype loadedRooms = rooms->value() ? rooms->value()->size() : 0;
    QCoro::waitFor(db.close());

    const double rate = count / storeSeconds;
    const double ratio = median(ratios);
    std::printf("messages committed         %d in %d rounds\n", count, rounds);
    std::printf("store commits/s            %.0f   (goal >= 5000)\n", rate);
    std::printf("reference commits/s        %.0f   (same statements, one connection, this thread)\n",
                count / referenceSeconds);
    std::printf("store / reference by round");
    for (double each : ratios)
        std::printf(" %.2f", each);
    std::printf("\n");
    std::printf("store / reference          %.2f   (median of the rounds; lowest %.2f; goal >= 0.5)\n", ratio,
                *std::min_element(ratios.begin(), ratios.end()));
    std::printf("commit latency p50 / p99   %.1f / %.1f us\n", percentile(latencies, 0.5), percentile(latencies, 0.99));
    std::printf("timeline load              %.1f ms for %lld messages   (goal < 1000 ms)\n", timelineMs,
                static_cast<long long>(loadedMessages));
    std::printf("room list load             %.1f ms for %lld rooms\n", roomsMs, static_cast<long long>(loadedRooms));
    return 0;
}
