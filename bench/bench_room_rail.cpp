// The rail and the device list over this device's real store: a new message (its row, then
// the unread count the alerts raise) until the rail's row shows it, with 50 rooms and with
// 1,000; a member going online until the device list's row shows it, in a room of 10 members
// and of 500. Goal: each cost stays flat with the count (the larger within 1.5x of the smaller).
// Usage: bench_room_rail [changes per size, default 40]
#include "db/appdatabase.h"
#include "db/sqlitedatabase.h"
#include "features/rooms/roomdevicelistmodel.h"
#include "features/rooms/roomraillistmodel.h"
#include "features/rooms/roomrailviewmodel.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/lanfixture.h"
#include "providers/roomproviders.h"
#include "support/awaitresult.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// Both measurements follow one pattern: fill a fresh store, attach the list model to its
// container, wait until the rows are complete, then write one change at a time and stop the clock
// at the model's dataChanged signal. The value to be changed is reset, and seen to be reset in the
// model, before its row is measured again. The medians go to report in pairs of sizes, and the
// exit code is 0 only if both pairs reach the goal.
constexpr double flatGoal = 1.5;

struct Store
{
    Store()
    {
        container = roomsContainer(env);
        // The rooms future has to finish first, and its list must hold a room, since first() needs
        // an element.
        owned = awaitResult(providerFuture(*container, roomsProvider)).first().roomId;
    }
    AppDatabase &db() { return *container->read(appDatabaseProvider); }

    // Declared before the container, so the container is destroyed first, while env still exists.
    TempEnv env;
    std::unique_ptr<ProviderContainer> container;
    QString owned;
};

RoomMembersCompanion member(const QString &roomId, const QString &peerId, MemberStatus status)
{
    RoomMembersCompanion m = RoomMembersCompanion::insert(roomId, peerId, MemberRole::Member, 10);
    m.alias = u"Device "_s + peerId;
    m.memberStatus = status;
    return m;
}

double median(QList<double> values)
{
    // Sorts its own copy and takes the upper middle: of 40 values, index 20, the 21st smallest. An
    // empty list gives 0, which report counts as a miss.
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// A benchmark whose state never arrives measures nothing.
template<typename Predicate>
void waitOrFail(Predicate predicate, int ms)
{
    if (!QTest::qWaitFor(predicate, ms))
        qFatal("bench_room_rail: the lists never reached the state waited for");
}

// Waits until the model reports a change of role on row, and gives the milliseconds it took.
double until(QAbstractItemModel &model, int row, int role, const QElapsedTimer &clock)
{
    bool seen = false;
    const auto connection = QObject::connect(
        &model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
            // One signal may cover a range of rows, so row only has to lie within it. The signal
            // must also name the role, or a change of something else in that row would stop the
            // clock.
            if (from.row() <= row && row <= to.row() && roles.contains(role))
                seen = true;
        });
    const bool arrived = QTest::qWaitFor([&] { return seen; }, 10000);
    // The slot refers to the local variable seen, so it must be gone before this method returns.
    QObject::disconnect(connection);
    return arrived ? clock.nsecsElapsed() / 1e6 : -1;
}

double railCost(int rooms, int changes)
{
    Store store;
    // The store already has its owned room, so one fewer is added: for 50 rooms, room-0 to
    // room-48.
    for (int i = 0; i < rooms - 1; ++i) {
        const QString id = u"room-"_s + QString::number(i);
        awaitResult(store.db().upsertRoom(RoomsCompanion::insert(id, u"OWNER"_s, 100 + i, LocalRole::Member)));
        for (int m = 0; m < 3; ++m)
            awaitResult(store.db().upsertMember(member(id, u"P"_s + QString::number(m), MemberStatus::Online)));
    }
    RoomRailViewModel rail;
    RoomRailListModel &rows = *rail.rooms();
    rail.setScope(store.container.get());
    rail.componentComplete();
    // Filling the rail must not run into the first timing, so the rows have to be complete and no
    // steps pending.
    waitOrFail([&] { return rows.rowCount() == rooms && !rows.hasPendingSteps(); }, 60000);
    QList<double> times;
    // The modulus keeps to the added rooms: with 50 rooms the first pass takes room-25, the 24 %
    // 49 case gives room-24 at the end of a full round, and pass 49 returns to room-25.
    for (int i = 0; i < changes; ++i) {
        // A room in the middle of the rail, unread 0 -> 1.
        const QString id = u"room-"_s + QString::number((rooms / 2 + i) % (rooms - 1));
        const int row = int(rows.indexOf(id));
        awaitResult(store.db().clearUnread(id));
        waitOrFail([&] { return !rows.index(row).data(RoomRailListModel::UnreadRole).toBool(); }, 10000);
        // The ids and numbers follow the pass, not the room, so a room that comes round again
        // still gets a message it does not hold.
        RoomMessagesCompanion message = RoomMessagesCompanion::insert(id, u"m"_s + QString::number(i), i + 1,
                                                                      u"OWNER"_s, 1700000000000 + i);
        message.body = u"hello"_s;
        message.sendState = MessageSendState::Committed;
        QElapsedTimer clock;
        clock.start();
        // Both writes are started without waiting. Awaiting them here could let the row's signal
        // pass before until has connected to the model.
        auto inserting = store.db().insertMessageIfAbsent(message);
        auto raising = store.db().incrementUnread(id);
        times.append(until(rows, row, RoomRailListModel::UnreadRole, clock));
        // Finishes both writes outside the measured time, before the next pass starts.
        awaitResult(std::move(inserting));
        awaitResult(std::move(raising));
    }
    return median(times);
}

double deviceListCost(int members, int changes)
{
    Store store;
    // Everyone added starts offline, so that going online is a real change. The room has one
    // member already, hence members - 1.
    for (int m = 0; m < members - 1; ++m)
        awaitResult(store.db().upsertMember(member(store.owned, u"P"_s + QString::number(m), MemberStatus::Offline)));
    RoomDeviceListModel list;
    list.setScope(store.container.get());
    list.setRoomId(store.owned);
    list.componentComplete();
    waitOrFail([&] { return list.rowCount() == members && !list.hasPendingSteps(); }, 60000);
    QList<double> times;
    for (int i = 0; i < changes; ++i) {
        // With 10 members the peers are P0 to P8: the first pass takes P5, the fifth P0, and 40
        // changes use each peer several times.
        const QString peer = u"P"_s + QString::number((members / 2 + i) % (members - 1));
        const int row = int(list.indexOf(peer));
        QElapsedTimer clock;
        clock.start();
        auto online = store.db().updateMemberStatus(store.owned, peer, MemberStatus::Online);
        times.append(until(list, row, RoomDeviceListModel::OnlineRole, clock));
        awaitResult(std::move(online));
        // Puts the peer back and waits for the row to show it, so a later pass on this peer
        // measures a new change and not the end of this one.
        awaitResult(store.db().updateMemberStatus(store.owned, peer, MemberStatus::Offline));
        waitOrFail([&] { return !list.index(row).data(RoomDeviceListModel::OnlineRole).toBool(); }, 10000);
    }
    return median(times);
}

bool report(const char *what, const char *unit, int small, double smallMs, int large, double largeMs)
{
    // 2.0 ms against 2.8 ms gives 1.40 and passes; 3.2 ms gives 1.60 and misses. A median of 0 or
    // -1, the value of a timed-out wait, fails whatever the ratio.
    const double ratio = smallMs > 0 ? largeMs / smallMs : 0;
    const bool ok = smallMs > 0 && largeMs > 0 && ratio <= flatGoal;
    std::printf("%s: %d %s %.2f ms, %d %s %.2f ms (median until the row changed), ratio %.2f (goal <= %.1f) %s\n",
                what, small, unit, smallMs, large, unit, largeMs, ratio, flatGoal, ok ? "ok" : "MISSED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    selectSqliteBinding();
    // Text that is not a number becomes 0 in atoi, and so 3 changes.
    const int changes = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
    const double rail50 = railCost(50, changes);
    const double rail1000 = railCost(1000, changes);
    const double devices10 = deviceListCost(10, changes);
    const double devices500 = deviceListCost(500, changes);
    // A single & evaluates both sides, so both lines are printed even when one misses.
    const bool ok = report("rail, a new message", "rooms", 50, rail50, 1000, rail1000)
        & report("device list, a member online", "members", 10, devices10, 500, devices500);
    return ok ? 0 : 1;
}
