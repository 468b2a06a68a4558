/*
 * Turns the store's watches and the services' progress signals into streams for the screens, and
 * holds the selection of a room or a device conversation. The rooms list has a start-up in fixed
 * order: make sure a room exists, preload the owned ones, clear leftovers, then watch the store.
 * The first list goes out before the slower work begins, which refreshes owner endpoints, restores
 * connections and may scan. That work runs detached, holds the start-up object weakly and checks
 * after its waits whether the build is still live. The message, member and progress streams are
 * disposed automatically.
 */
#include "providers/roomproviders.h"

#include "core/security/securitycontext.h"
#include "db/appdatabase.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "providers/databaseproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/roomstatelist.h"
#include "providers/roomstaterows.h"
#include "providers/settingsproviders.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger startupLog("RoomsStartup");
const Logger selectionLog("RoomSelection");

// Lets follow decide at compile time whether a map's result has to be unwrapped before it is
// added.
template<typename T>
struct IsOptional : std::false_type
{
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

// Hands every load of a store watch to a stream provider, mapped (a map that gives an optional
// adds only what it gives); a failed load ends the stream with its error. The watch ends with
// the build.
template<typename T, typename W, typename Map>
W *follow(const Ref &ref, std::unique_ptr<W> owned, StreamSink<T> sink, Map map)
{
    // From here no smart pointer owns the watch: the dispose hook below deletes it, so the hook
    // has to be registered.
    W *watch = owned.release();
    QObject::connect(watch, &WatchStreamBase::loaded, watch, [watch, sink, map]() mutable {
        if (!watch->value())
            return;
        auto mapped = map(*watch->value());
        // Must be a compile-time branch: the unwrapping would not compile for a plain list type.
        if constexpr (IsOptional<decltype(mapped)>::value) {
            if (mapped)
                sink.add(std::move(*mapped));
        } else {
            sink.add(std::move(mapped));
        }
    });
    QObject::connect(watch, &WatchStreamBase::failed, watch, [watch, sink]() mutable {
        sink.addError(watch->error());
        watch->cancel();
    });
    // Turns null if the watch is destroyed earlier by other means, so the hook does not touch a
    // dead object.
    QPointer<W> guard(watch);
    ref.onDispose([guard] {
        if (guard) {
            // Cancel stops the watch now; the deletion waits for the event loop, so disposing is
            // possible even from inside one of the watch's own signals.
            guard->cancel();
            guard->deleteLater();
        }
    });
    // Comes last, when both signals are connected, so that a first load or an early failure is not
    // missed.
    watch->listen();
    return watch;
}

// One build of roomsProvider: the start-up steps, then the store's lists and the recovery.
class RoomsStartup : public std::enable_shared_from_this<RoomsStartup>
{
public:
    RoomsStartup(Ref ref, std::shared_ptr<AppDatabase> db, QString peerId, StreamSink<QList<RoomState>> sink)
        : m_ref(std::move(ref)), m_db(std::move(db)), m_peerId(std::move(peerId)), m_sink(std::move(sink))
    {
        // Starts at construction, so the time logged for the first list includes the start-up
        // steps.
        m_clock.start();
    }

    // Checked after each wait in run, because the provider may have been disposed or rebuilt in
    // the meantime; the remaining steps then belong to the newer build.
    bool live() const { return !m_disposed && m_ref.mounted(); }
    void dispose() { m_disposed = true; }

    QCoro::Task<void> run()
    {
        // Keeps this object alive while the coroutine waits, even if the provider lets go of it.
        const auto self = shared_from_this();
        const QList<Room> existing = co_await m_db->getAllRooms();
        if (!live())
            co_return;
        if (existing.isEmpty()) {
            const auto rooms = m_ref.read(groupRoomServiceProvider);
            const QString alias = m_ref.read(settingsProvider).alias;
            auto creating = rooms->createRoomLocal(alias);
            co_await std::move(creating);
            if (!live())
                co_return;
        }
        // Read a second time, since the step above may have added a room to the store.
        m_startupRooms = co_await m_db->getAllRooms();
        if (!live())
            co_return;
        for (const Room &room : std::as_const(m_startupRooms)) {
            // Skips rooms hosted by other devices. With rooms owned by A, B and A on device A, the
            // first and the third are preloaded, one after the other.
            if (!sameFingerprint(room.ownerPeerId, m_peerId))
                continue;
            // Looked up in each pass: a wait may have seen the owner service replaced, and the
            // next room should go to the current one.
            const auto rooms = m_ref.read(groupRoomServiceProvider);
            auto preloading = rooms->preloadOwnerRoom(room.roomId);
            co_await std::move(preloading);
            if (!live())
                co_return;
        }
        // This and the removal of part files come before the watch is opened, so the first list
        // already follows both.
        co_await m_db->failStaleUploads();
        if (!live())
            co_return;
        {
            // The block releases the owner service before the start-up goes on.
            const auto rooms = m_ref.read(groupRoomServiceProvider);
            auto removing = rooms->removeLeftoverPartFiles();
            co_await std::move(removing);
        }
        if (!live())
            co_return;
        // The map below lives as long as the watch; holding the object weakly keeps it from
        // extending the start-up's life.
        const std::weak_ptr<RoomsStartup> weak = self;
        follow(m_ref, m_db->watchRoomsWithOwnerStatusChanges(m_peerId), m_sink,
               [weak](const RoomsChange &change) -> std::optional<QList<RoomState>> {
                   const auto startup = weak.lock();
                   if (!startup)
                       return std::nullopt;
                   return startup->states(change);
               });
    }

    // A member service built after the start (an alias change) restores its owners too.
    void memberServiceReplaced(std::shared_ptr<GroupMemberService> members)
    {
        // Before the first list there is nothing to do: afterFirstList starts the recovery itself
        // with the service current by then. Later no room list is passed, so the recovery reads
        // the store again.
        if (live() && m_ready && members)
            startRecovery(std::move(members), std::nullopt);
    }

private:
    // The list after a change of the store, or none when no room's state changed: only the
    // rooms the change names are made anew, the others keep their states.
    std::optional<QList<RoomState>> states(const RoomsChange &change)
    {
        if (!live())
            return std::nullopt;
        // Without a member service no owner connection counts as open.
        std::shared_ptr<GroupMemberService> members;
        // A failing read is logged and leaves the pointer null, so the rooms still appear.
        try {
            members = m_ref.read(groupMemberServiceProvider);
        } catch (const std::exception &error) {
            startupLog.warning(u"No member service for the owners' presence"_s, error);
        }
        const RoomStatesStep step = m_list.apply(change, [&](const RoomWithOwnerStatus &row) {
            return roomStateWithPresence(row, m_peerId, members.get());
        });
        // The first list goes out even if the step is empty; otherwise a store without rooms would
        // leave the provider without a value.
        if (m_ready && step.isEmpty())
            return std::nullopt;
        if (!m_ready) {
            // Set once per build, so the follow-ups are queued a single time. The database is the
            // context object: if it is destroyed first, Qt drops the queued call.
            m_ready = true;
            // After this list has gone out: the provider publishes it before the follow-ups run.
            QMetaObject::invokeMethod(
                m_db.get(), [weak = weak_from_this()] {
                    if (const auto startup = weak.lock(); startup && startup->live())
                        startup->afterFirstList();
                },
                Qt::QueuedConnection);
        }
        return m_list.values();
    }

    void afterFirstList()
    {
        startupLog.info(u"Local rooms ready in "_s + QString::number(m_clock.elapsed()) + u" ms"_s);
        const std::weak_ptr<RoomsStartup> weak = weak_from_this();
        // Owner endpoints are refreshed from here on with each finished list of nearby devices;
        // the listener ends with the build's ref.
        m_ref.listen<AsyncValue<QList<Device>>>(
            nearbyDevicesProvider,
            [weak](const std::optional<AsyncValue<QList<Device>>> &, const AsyncValue<QList<Device>> &devices) {
                const auto startup = weak.lock();
                // A state still loading is skipped even if it carries a value, which may stem from
                // the configuration before.
                if (startup && startup->live() && !devices.isLoading() && devices.hasValue())
                    startup->refreshEndpoints(*devices.value());
            },
            true);
        // Hands over the rooms read during the start, which saves the recovery a second query.
        startRecovery(m_ref.read(groupMemberServiceProvider), m_startupRooms);
    }

    void refreshEndpoints(QList<Device> devices)
    {
        auto refreshing = refresh(weak_from_this(), m_ref.read(groupMemberServiceProvider), std::move(devices));
        detached(std::move(refreshing), startupLog);
    }

    // Static, with a weak pointer: a long refresh keeps the member service alive but not this
    // object. The pointer serves the log alone, so a failure after the end of the build passes
    // silently.
    static QCoro::Task<void> refresh(std::weak_ptr<RoomsStartup> weak, std::shared_ptr<GroupMemberService> members,
                                     QList<Device> devices)
    {
        try {
            co_await members->refreshOwnerEndpoints(std::move(devices));
        } catch (...) {
            if (const auto startup = weak.lock(); startup && startup->live())
                startupLog.warning(u"Endpoint refresh failed"_s, std::current_exception());
        }
    }

    void startRecovery(std::shared_ptr<GroupMemberService> members, std::optional<QList<Room>> rooms)
    {
        auto recovering = recover(weak_from_this(), std::move(members), std::move(rooms));
        detached(std::move(recovering), startupLog);
    }

    // Restores the owner connections; a joined room whose owner is still unreached asks for a
    // scan. Without a list the rooms are read anew.
    static QCoro::Task<void> recover(std::weak_ptr<RoomsStartup> weak, std::shared_ptr<GroupMemberService> members,
                                     std::optional<QList<Room>> rooms)
    {
        try {
            // Has to finish before the check below, which looks for owners still without an active
            // connection.
            co_await members->restoreConnections();
            auto startup = weak.lock();
            // A disposed service ends here; its replacement gets a recovery of its own through
            // memberServiceReplaced.
            if (!startup || !startup->live() || members->disposed())
                co_return;
            if (!rooms) {
                auto db = startup->m_db;
                // Lets go of the object before the wait so that the query does not prolong its
                // life; the copied pointer keeps the database. Afterwards the object is locked and
                // checked anew.
                startup.reset();
                rooms = co_await db->getAllRooms();
                startup = weak.lock();
                if (!startup || !startup->live() || members->disposed())
                    co_return;
            }
            // Owned rooms and rooms that are not active do not count. One active joined room
            // without a connection is enough for a scan; if each such room has its owner
            // connected, none is made.
            const bool unreached = std::any_of(rooms->begin(), rooms->end(), [&](const Room &room) {
                return room.localRole == LocalRole::Member && room.status == RoomStatus::Active
                    && !members->hasActiveOwnerConnection(room.ownerPeerId);
            });
            if (!unreached)
                co_return;
            // Taken before the reset, since the lookup needs the object's ref; the scan then runs
            // without holding the object.
            const auto discovery = startup->m_ref.notifier(discoveryServiceProvider);
            startup.reset();
            // True makes discovery probe the subnets even when another peer has been found
            // meanwhile.
            co_await discovery->scan(true);
        } catch (...) {
            if (const auto startup = weak.lock(); startup && startup->live())
                startupLog.warning(u"Background room recovery failed"_s, std::current_exception());
        }
    }

    Ref m_ref;
    std::shared_ptr<AppDatabase> m_db;
    QString m_peerId;
    StreamSink<QList<RoomState>> m_sink;
    QElapsedTimer m_clock;
    // The rooms as read during the start, without later changes; used by the first recovery.
    QList<Room> m_startupRooms;
    // Carries the room states from one store change to the next, so a change can be applied as a
    // step.
    RoomStateList m_list;
    // True once the first list has been made; from then on steps without a change are held back
    // and a replaced member service starts a recovery.
    bool m_ready = false;
    // Set by the provider's dispose hook and not cleared: a rebuild makes a new object.
    bool m_disposed = false;
};

// The items of one attachment from a service's progress signal.
template<typename Item, typename Service, typename Signal>
void followProgress(const Ref &ref, StreamSink<Item> sink, const AttachmentProgressKey &key,
                    const std::shared_ptr<Service> &service, Signal signal)
{
    // The signal covers the service's transfers in general, so both ids must match: the same
    // attachment id in another room is ignored.
    const auto connection = QObject::connect(service.get(), signal, service.get(), [sink, key](const Item &item) mutable {
        if (item.attachmentId == key.attachmentId && item.roomId == key.roomId)
            sink.add(item);
    });
    // Keeps just the connection, not the service; disconnecting does no harm if the service has
    // gone first.
    ref.onDispose([connection] { QObject::disconnect(connection); });
}

} // namespace

const StreamProvider<QList<RoomState>> roomsProvider(
    u"roomsProvider"_s, [](Ref ref, StreamSink<QList<RoomState>> sink) -> QCoro::Task<void> {
        auto db = ref.watch(appDatabaseProvider);
        // A changed store or identity builds a new start-up from the beginning, as both decide
        // which rooms exist and which are owned.
        const QString peerId = ref.watch(securityProvider).certificateHash;
        const auto startup = std::make_shared<RoomsStartup>(ref, std::move(db), peerId, sink);
        // This hook also holds the start-up strongly, which keeps it alive after run has returned
        // and the store watch goes on delivering.
        ref.onDispose([startup] { startup->dispose(); });
        const std::weak_ptr<RoomsStartup> weak = startup;
        // Listened to, not watched: a new member service triggers a recovery while the list and
        // its watch carry on.
        ref.listen<std::shared_ptr<GroupMemberService>>(
            groupMemberServiceProvider,
            [weak](const std::optional<std::shared_ptr<GroupMemberService>> &,
                   const std::shared_ptr<GroupMemberService> &members) {
                if (const auto s = weak.lock())
                    s->memberServiceReplaced(members);
            });
        co_await startup->run();
    });

std::optional<QString> SelectedRoomController::build(Ref)
{
    return std::nullopt;
}

QCoro::Task<void> SelectedRoomController::select(std::optional<QString> roomId, bool markRead)
{
    // Keeps the controller alive while the unread count is being cleared.
    const auto self = shared_from_this();
    selectionLog.fine(u"Selected: "_s + roomId.value_or(u"none"_s));
    // Set before the wait, so the selection shows at once and does not depend on the database.
    setState(roomId);
    // Clearing the selection, or selecting without marking as read, leaves the unread counts as
    // they are.
    if (!roomId || !markRead)
        co_return;
    const auto db = ref().read(appDatabaseProvider);
    co_await db->clearUnread(*roomId);
}

const NotifierProvider<SelectedRoomController> selectedRoomProvider(u"selectedRoomProvider"_s);

const StateProvider<std::optional<QString>> selectedConversationProvider(u"selectedConversationProvider"_s,
                                                                         std::optional<QString>());

void selectRoom(ProviderContainer &scope, std::optional<QString> roomId)
{
    // Noted before the id is moved away, as it is needed again below.
    const bool given = roomId.has_value();
    auto selecting = scope.notifier(selectedRoomProvider)->select(std::move(roomId), given);
    detached(std::move(selecting), selectionLog, u"Select room"_s);
    // A selected room ends the device conversation; clearing the room selection leaves the
    // conversation alone.
    if (given)
        scope.set(selectedConversationProvider, std::optional<QString>());
}

void selectDeviceConversation(ProviderContainer &scope, QString fingerprint)
{
    // The counterpart of selectRoom: sets the conversation and clears the room, so the two are not
    // selected together. The room's unread count stays untouched.
    scope.set(selectedConversationProvider, std::optional<QString>(std::move(fingerprint)));
    auto selecting = scope.notifier(selectedRoomProvider)->select(std::nullopt);
    detached(std::move(selecting), selectionLog, u"Select room"_s);
}

const ProviderFamily<QString, StreamProvider<QList<RoomMessageState>>> roomMessagesProvider =
    StreamProvider<QList<RoomMessageState>>::family<QString>(
        u"roomMessagesProvider"_s,
        [](Ref ref, StreamSink<QList<RoomMessageState>> sink, QString roomId) -> QCoro::Task<void> {
            auto db = ref.watch(appDatabaseProvider);
            const QString peerId = ref.watch(securityProvider).certificateHash;
            // Follow registers the watch and returns, so the coroutine ends at once while the sink
            // goes on receiving timelines until the provider is disposed. The map copies the peer
            // id because it outlives this call.
            follow(ref, db->watchRoomTimeline(roomId), sink,
                   [peerId](const RoomTimeline &timeline) { return timelineStates(timeline, peerId); });
            co_return;
        },
        Lifetime::AutoDispose);

const ProviderFamily<QString, StreamProvider<QList<RoomMember>>> roomMembersProvider =
    StreamProvider<QList<RoomMember>>::family<QString>(
        u"roomMembersProvider"_s,
        [](Ref ref, StreamSink<QList<RoomMember>> sink, QString roomId) -> QCoro::Task<void> {
            auto db = ref.watch(appDatabaseProvider);
            // The member list passes through unchanged, so an empty list is delivered as well.
            follow(ref, db->watchMembers(roomId), sink, [](const QList<RoomMember> &members) { return members; });
            co_return;
        },
        Lifetime::AutoDispose);

const ProviderFamily<AttachmentProgressKey, StreamProvider<AttachmentTransferProgress>>
    attachmentUploadProgressProvider = StreamProvider<AttachmentTransferProgress>::family<AttachmentProgressKey>(
        u"attachmentUploadProgressProvider"_s,
        [](Ref ref, StreamSink<AttachmentTransferProgress> sink, AttachmentProgressKey key) -> QCoro::Task<void> {
            // Watched, so a rebuilt member service moves the stream to the new object's signal.
            followProgress(ref, sink, key, ref.watch(groupMemberServiceProvider), &GroupMemberService::uploadProgress);
            co_return;
        },
        Lifetime::AutoDispose);

const ProviderFamily<AttachmentProgressKey, StreamProvider<AttachmentTransferProgress>>
    ownerAttachmentReceiveProgressProvider = StreamProvider<AttachmentTransferProgress>::family<AttachmentProgressKey>(
        u"ownerAttachmentReceiveProgressProvider"_s,
        [](Ref ref, StreamSink<AttachmentTransferProgress> sink, AttachmentProgressKey key) -> QCoro::Task<void> {
            // Same item type and key as the upload stream above, but taken from the owner service,
            // which receives the files of members.
            followProgress(ref, sink, key, ref.watch(groupRoomServiceProvider), &GroupRoomService::uploadProgress);
            co_return;
        },
        Lifetime::AutoDispose);

const ProviderFamily<AttachmentProgressKey, StreamProvider<AttachmentDownloadProgress>>
    attachmentDownloadProgressProvider = StreamProvider<AttachmentDownloadProgress>::family<AttachmentProgressKey>(
        u"attachmentDownloadProgressProvider"_s,
        [](Ref ref, StreamSink<AttachmentDownloadProgress> sink, AttachmentProgressKey key) -> QCoro::Task<void> {
            // Both directions of the member side come from the same service; the signal decides
            // which one this stream carries.
            followProgress(ref, sink, key, ref.watch(groupMemberServiceProvider),
                           &GroupMemberService::downloadProgress);
            co_return;
        },
        Lifetime::AutoDispose);

} // namespace varnesk
