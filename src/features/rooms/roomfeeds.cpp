/*
 * Builds the feeds of rooms and members that views follow step by step. The store-backed feeds
 * take a change watch from the database, map each change to sorted rows and publish it; the
 * list-backed ones publish each list value as one whole step. A store that cannot be opened still
 * yields a feed, one already marked failed, so callers have a single place to look for errors. The
 * rooms feed also waits for the rooms provider to deliver its first list before it starts
 * watching.
 */
#include "features/rooms/roomfeeds.h"

#include "core/security/securitycontext.h"
#include "db/appdatabase.h"
#include "framework/logger.h"
#include "framework/provider/providercontainer.h"
#include "providers/databaseproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/roomproviders.h"
#include "providers/roomstaterows.h"
#include "providers/settingsproviders.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomFeeds");

// Hands every load of a change watch to the feed, mapped; a failed load fails the feed and
// ends the watch, as a failed watch ends the rooms list. The watch ends with the build.
template<typename Row, typename Change, typename Map>
void follow(const Ref &ref, Feed<Row> &feed, std::unique_ptr<KeyedChangeWatch<Change>> owned, Map map)
{
    // Ownership passes from the unique_ptr to the feed as QObject parent, so the watch cannot
    // outlive the feed that its handlers refer to.
    KeyedChangeWatch<Change> *watch = owned.release();
    watch->setParent(&feed);
    QObject::connect(watch, &WatchStreamBase::loaded, &feed, [watch, &feed, map] {
        if (watch->value())
            feed.publish(map(*watch->value()));
    });
    QObject::connect(watch, &WatchStreamBase::failed, &feed, [watch, &feed] {
        feed.setFailed(watch->error());
        watch->cancel();
    });
    // The feed may have been destroyed, and the watch with it, before the dispose callback runs;
    // the QPointer is null then.
    QPointer<KeyedChangeWatch<Change>> guard(watch);
    ref.onDispose([guard] {
        if (guard)
            guard->cancel();
    });
    // Started last, so that a load or failure reported straight away finds its handlers connected.
    watch->listen();
}

// Maps the rows of one change and sorts them by feedBefore(); the removed keys pass through as
// they are. Callers name both template types, which lets a plain lambda convert to the
// std::function parameter.
template<typename Row, typename In>
FeedStep<Row> sortedStep(bool whole, const QList<In> &rows, QStringList gone,
                         const std::function<Row(const In &)> &map)
{
    FeedStep<Row> step{whole, {}, std::move(gone)};
    step.rows.reserve(rows.size());
    for (const In &row : rows)
        step.rows.append(map(row));
    std::sort(step.rows.begin(), step.rows.end(), [](const Row &a, const Row &b) { return feedBefore(a, b); });
    return step;
}

std::shared_ptr<RoomsFeed> storeRoomsFeed(Ref ref)
{
    auto feed = std::make_shared<RoomsFeed>();
    std::shared_ptr<AppDatabase> db;
    QString peerId;
    try {
        db = ref.watch(appDatabaseProvider);
        peerId = ref.watch(securityProvider).certificateHash;
    } catch (...) {
        // No store: the feed reports why, as the rooms list would.
        feed->setFailed(std::current_exception());
        return feed;
    }
    // Shared by all calls of the listener below, so that the database watch is started once
    // however often the rooms list changes.
    const auto started = std::make_shared<bool>(false);
    // The listener holds the feed weakly, so it does not keep alive a feed that nobody else uses.
    const std::weak_ptr<RoomsFeed> weak = feed;
    // The rooms exist once the start-up has listed them (this device's first room included);
    // its failure is the feed's.
    ref.listen<AsyncValue<QList<RoomState>>>(
        roomsProvider,
        [ref, db, peerId, weak, started](const std::optional<AsyncValue<QList<RoomState>>> &,
                                         const AsyncValue<QList<RoomState>> &rooms) {
            const auto feed = weak.lock();
            if (!feed)
                return;
            // Errors of the rooms list count only before the watch has started; from then on the
            // feed's failures come from the watch itself. A value that arrives after such an early
            // error can still start it.
            if (rooms.hasError() && !*started) {
                feed->setFailed(rooms.error());
                return;
            }
            if (!rooms.hasValue() || *started)
                return;
            *started = true;
            follow(ref, *feed, db->watchRoomsWithOwnerStatusChanges(peerId), [ref, peerId](const RoomsChange &change) {
                // Read anew for each change. If it fails with a std::exception, the pointer stays
                // null and the rooms are still published.
                std::shared_ptr<GroupMemberService> members;
                try {
                    members = ref.read(groupMemberServiceProvider);
                } catch (const std::exception &error) {
                    log.warning(u"No member service for the owners' presence"_s, error);
                }
                return sortedStep<RoomSummary, RoomWithOwnerStatus>(
                    change.whole, change.rooms, change.gone, [&](const RoomWithOwnerStatus &row) {
                        RoomSummary room = roomSummaryOf(roomStateWithPresence(row, peerId, members.get()));
                        // Own rooms sort first, then by creation time: an own room created at 50
                        // gets {0, 50} and precedes another's room created at 10, which gets {1,
                        // 10}. Equal pairs are settled by room id in feedBefore().
                        room.order = {room.isOwner ? 0 : 1, row.room.createdAt};
                        return room;
                    });
            });
        },
        true);
    return feed;
}

std::shared_ptr<MembersFeed> storeMembersFeed(Ref ref, const QString &roomId)
{
    auto feed = std::make_shared<MembersFeed>();
    std::shared_ptr<AppDatabase> db;
    try {
        db = ref.watch(appDatabaseProvider);
    } catch (...) {
        feed->setFailed(std::current_exception());
        return feed;
    }
    // Removed members are not filtered out here; each row passes on with its status and the order
    // the store gave it.
    follow(ref, *feed, db->watchMemberChanges(roomId), [](const MembersChange &change) {
        return sortedStep<MemberRow, OrderedMember>(change.whole, change.members, change.gone,
                                                    [](const OrderedMember &row) {
                                                        return memberRowOf(row.member, row.order);
                                                    });
    });
    return feed;
}

template<typename Row, typename Stamp>
std::shared_ptr<Feed<Row>> listFeed(const Ref &ref, const TypedProvider<AsyncValue<QList<Row>>> &list, Stamp stamp)
{
    auto feed = std::make_shared<Feed<Row>>();
    const std::weak_ptr<Feed<Row>> weak = feed;
    ref.listen<AsyncValue<QList<Row>>>(
        list,
        [weak, stamp](const std::optional<AsyncValue<QList<Row>>> &, const AsyncValue<QList<Row>> &value) {
            const auto feed = weak.lock();
            if (!feed)
                return;
            if (value.hasValue()) {
                // The step is marked whole and names no removed keys, so a follower must drop
                // whatever is not in its rows.
                FeedStep<Row> step{true, *value.value(), {}};
                // Stamps each row with its index, because followers sort by order: three rows get
                // 0, 1 and 2 and keep the list's sequence.
                for (qsizetype i = 0; i < step.rows.size(); ++i)
                    stamp(step.rows[i], i);
                feed->publish(std::move(step));
            }
            // Not an else branch: a value that carries both data and an error publishes the rows
            // first and then marks the feed failed.
            if (value.hasError())
                feed->setFailed(value.error());
        },
        true);
    return feed;
}

} // namespace

const Provider<std::shared_ptr<RoomsFeed>> roomsFeedInput(u"roomsFeedInput"_s,
                                                          [](Ref ref) { return storeRoomsFeed(ref); });

const ProviderFamily<QString, Provider<std::shared_ptr<MembersFeed>>> roomMembersFeedInput =
    Provider<std::shared_ptr<MembersFeed>>::family<QString>(
        u"roomMembersFeedInput"_s, [](Ref ref, QString roomId) { return storeMembersFeed(ref, roomId); },
        Lifetime::AutoDispose);

std::shared_ptr<RoomsFeed> listRoomsFeed(Ref ref, const TypedProvider<RoomSummaryList> &rooms)
{
    // The first part is the same for each room, so the index alone decides and own rooms are not
    // moved to the front as in the store's feed.
    return listFeed<RoomSummary>(ref, rooms, [](RoomSummary &room, qsizetype i) { room.order = {0, i}; });
}

std::shared_ptr<MembersFeed> listMembersFeed(Ref ref, const TypedProvider<MemberRowList> &members)
{
    return listFeed<MemberRow>(ref, members, [](MemberRow &member, qsizetype i) { member.order = i; });
}

} // namespace varnesk
