/*
 * Keeps this device in step with the owners of the rooms it has joined: one socket per owner,
 * shared by that owner's rooms, and per room a cursor that tells how far events have been applied.
 * Live events and fetched histories end in the same writers, applyEvent for a single event and
 * applyMessages for a batch of messages. When a socket ends or a number is missing, timers and
 * catch-up rounds bring the room forward again. The maps can change while a coroutine waits, so
 * coroutines hold shared pointers and look at the maps and at disposed again afterwards.
 */
#include "core/group/groupmemberconnections.h"

#include "core/group/groupmembercontext.h"
#include "core/group/groupmemberdownloads.h"
#include "core/group/memberlog.h"
#include "core/group/ownerconnection.h"
#include "core/security/securitycontext.h"
#include "framework/async/detached.h"
#include "framework/logger.h"

#include <QDateTime>
#include <QTimer>

#include <set>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Catch-up events applied per transaction: large enough that a long history is not one commit
// per message, small enough that a live event or a screen's read waits little behind one.
constexpr qsizetype kCatchUpBatch = 250;

const Logger &log()
{
    return memberLog();
}

qint64 wallClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString endpointText(const Device &device)
{
    return device.ip.value_or(QString()) + u':' + QString::number(device.port);
}

// The wait before try n (from 0) of a reconnect or a catch-up: 1, 2, 4 … 32 s.
int backOffSeconds(int n)
{
    // The exponent is held between 0 and 5, so 1 << 5 = 32 stays the longest wait however many
    // tries fail.
    return 1 << std::min(std::max(n, 0), 5);
}

// Uses deleteLater because a timer may be dropped from inside its own timeout handler, as the
// catch-up retry does. The pointer is null afterwards, which other code reads as "no retry
// pending".
void dropTimer(std::unique_ptr<QTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    timer.release()->deleteLater();
}

} // namespace

// Catch-up state of one room, from the first request until a series of rounds ends with nothing
// left over. It is held by shared_ptr, so a running round keeps it after forgetCatchUp has taken
// it out of the map; isCurrent then tells that round that it no longer counts.
struct GroupMemberConnections::RoomCatchUp
{
    // Replaced with each request, so a later round goes to the newest endpoint.
    Device owner;
    // While this is set, new requests only set again and do not start a second series.
    bool running = false;
    // Asked for while a round ran: one more round after it.
    bool again = false;
    // The last round failed: the cursor waits for one that succeeds.
    bool failed = false;
    // Retries planned since the last success; sets the length of the next wait.
    int attempts = 0;
    // Numbers of the live events applied above the cursor meanwhile.
    std::set<qint64> applied;
    // The owner and epoch of the newest event seen, for the cursor's row.
    QString ownerPeerId;
    qint64 epoch = 1;
    // Null when no retry waits. applyLiveEvent relies on this to decide whether it has to ask for
    // a round itself.
    std::unique_ptr<QTimer> retry;
    // Ends with the running rounds.
    std::optional<SharedFuture<void>> settled;
};

GroupMemberConnections::GroupMemberConnections(std::shared_ptr<GroupMemberContext> context,
                                               std::shared_ptr<GroupMemberDownloads> downloads)
    : m_context(std::move(context))
    , m_downloads(std::move(downloads))
{
}

void GroupMemberConnections::dispose()
{
    for (auto &[peerId, timer] : m_reconnectTimers) {
        timer->stop();
        // release() hands the timer over to Qt's event loop; kept in the unique_ptr, it would be
        // deleted a second time when the map is cleared.
        timer.release()->deleteLater();
    }
    m_reconnectTimers.clear();
    for (auto &[roomId, state] : m_catchUps)
        dropTimer(state->retry);
    // Rounds still running hold their own pointer to the state. With the map empty isCurrent is
    // false for them, so they start no further round.
    m_catchUps.clear();
    m_sendRecoveries.clear();
    for (auto &[peerId, connection] : m_ownerConnections)
        connection->dispose();
    m_ownerConnections.clear();
}

bool GroupMemberConnections::hasActiveOwnerConnection(const QString &ownerPeerId) const
{
    const auto it = m_ownerConnections.find(ownerPeerId);
    return it != m_ownerConnections.end() && it->second->isActive();
}

// --- connections ---

std::shared_ptr<OwnerConnection> GroupMemberConnections::makeConnection(const Device &owner)
{
    // The connection is stored in this object's map, so a shared pointer in its callbacks would
    // form a cycle that keeps both alive.
    const std::weak_ptr<GroupMemberConnections> weak = weak_from_this();
    const QString peerId = owner.fingerprint;
    OwnerConnection::Callbacks callbacks;
    callbacks.onDone = [weak, peerId] {
        if (auto self = weak.lock())
            self->scheduleReconnect(peerId);
    };
    callbacks.onError = [peerId](std::exception_ptr error) {
        log().warning(u"WebSocket error for "_s + peerId, error);
    };
    // The event travels with the device whose socket brought it, and applyEvent compares that
    // device with the room's stored owner.
    callbacks.onEvent = [weak, owner](RoomEventDto event) -> QCoro::Task<void> {
        if (auto self = weak.lock())
            co_await self->applyLiveEvent(std::move(event), owner);
    };
    const GroupMemberServiceConfig &config = m_context->config;
    return std::make_shared<OwnerConnection>(owner, config.localPeerId, config.localAlias, config.identity,
                                             config.connectTimeout, std::move(callbacks));
}

QCoro::Task<void> GroupMemberConnections::connectOwnerConnection(QString, std::shared_ptr<OwnerConnection> connection)
{
    // The parameter keeps the connection alive until connect() has ended, even when the map lets
    // go of it meanwhile.
    co_await connection->connect();
}

void GroupMemberConnections::removeConnection(const QString &ownerPeerId)
{
    const auto it = m_ownerConnections.find(ownerPeerId);
    if (it == m_ownerConnections.end())
        return;
    const auto connection = it->second;
    // Out of the map before dispose(), so an end reported during it finds no connection and plans
    // no reconnect.
    m_ownerConnections.erase(it);
    connection->dispose();
}

void GroupMemberConnections::cancelReconnect(const QString &ownerPeerId)
{
    const auto it = m_reconnectTimers.find(ownerPeerId);
    if (it == m_reconnectTimers.end())
        return;
    it->second->stop();
    it->second.release()->deleteLater();
    m_reconnectTimers.erase(it);
}

void GroupMemberConnections::scheduleReconnect(const QString &ownerPeerId)
{
    const auto it = m_ownerConnections.find(ownerPeerId);
    // A timer that waits already is left alone, so several failures of one socket do not pile up
    // reconnects. A connection without rooms has nothing to come back for.
    if (m_context->disposed || it == m_ownerConnections.end() || it->second->disposed() || it->second->roomIds.isEmpty()
        || m_reconnectTimers.count(ownerPeerId))
        return;
    // Read before it is raised: the first failure asks for a wait of 1 s, the fourth for 8 s.
    // reconnectOwner sets it back to 0 after a success.
    const int n = it->second->attempts++;
    const int seconds = backOffSeconds(n);
    log().info(u"Reconnecting to "_s + ownerPeerId + u" in "_s + QString::number(seconds) + u"s (attempt "_s
               + QString::number(n + 1) + u')');
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(m_context->config.delay(seconds));
    const std::weak_ptr<GroupMemberConnections> weak = weak_from_this();
    QObject::connect(timer.get(), &QTimer::timeout, this, [weak, ownerPeerId] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The entry has to go before the reconnect starts, or scheduleReconnect would take it for
        // a waiting timer and plan no further try.
        const auto found = self->m_reconnectTimers.find(ownerPeerId);
        if (found != self->m_reconnectTimers.end()) {
            found->second.release()->deleteLater();
            self->m_reconnectTimers.erase(found);
        }
        detached(self->reconnectOwner(ownerPeerId), log());
    });
    timer->start();
    m_reconnectTimers[ownerPeerId] = std::move(timer);
}

QCoro::Task<void> GroupMemberConnections::reconnectOwner(QString ownerPeerId)
{
    // Holds this object until the coroutine ends, as its owner may let go of it during a wait.
    const auto self = shared_from_this();
    const auto found = m_ownerConnections.find(ownerPeerId);
    if (found == m_ownerConnections.end() || found->second->disposed() || m_context->disposed)
        co_return;
    const std::shared_ptr<OwnerConnection> connection = found->second;
    // A copy, since the loop takes rooms out of roomIds and others may be added while the database
    // is read.
    const QStringList snapshot = connection->roomIds;
    for (const QString &roomId : snapshot) {
        if (m_context->disposed || connection->disposed())
            co_return;
        bool active = false;
        try {
            active = co_await m_context->isActiveMemberRoom(roomId);
        } catch (const std::exception &error) {
            log().warning(u"Reconnect to "_s + ownerPeerId + u" failed"_s, error);
            // A room whose state could not be read is kept: dropping it for a passing database
            // error would leave it without live events.
            active = true;
        }
        // Asked again after the wait, during which the connection may have been disposed.
        if (m_context->disposed || connection->disposed())
            co_return;
        if (!active)
            connection->roomIds.removeAll(roomId);
    }
    if (connection->roomIds.isEmpty()) {
        // Another connection may have taken this place during the waits, so the entry is erased
        // only if it is still this one; the connection itself is disposed either way.
        const auto current = m_ownerConnections.find(ownerPeerId);
        if (current != m_ownerConnections.end() && current->second == connection)
            m_ownerConnections.erase(current);
        connection->dispose();
        co_return;
    }
    std::exception_ptr failure;
    try {
        // The socket comes before the history, so that events sent while a history is fetched can
        // arrive live and do not fall between the two.
        co_await connectOwnerConnection(ownerPeerId, connection);
        const QStringList rooms = connection->roomIds;
        const Device owner = connection->owner();
        for (const QString &roomId : rooms) {
            co_await catchUpRoom(owner, roomId);
            co_await m_context->db().updateMemberStatus(roomId, ownerPeerId, MemberStatus::Online);
        }
        // Reached only when nothing in the loop threw, so a socket that opens and then fails keeps
        // its growing waits.
        connection->attempts = 0;
    } catch (...) {
        // Stored and dealt with below, because C++ does not allow co_await inside a catch block.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    log().warning(u"Reconnect to "_s + ownerPeerId + u" failed"_s, failure);
    if (!m_context->disposed) {
        // The owner is marked offline in each of its rooms, with a try of its own, so one failed
        // write neither skips the rest nor prevents the reconnect below.
        for (const QString &roomId : QStringList(connection->roomIds)) {
            try {
                co_await m_context->db().updateMemberStatus(roomId, ownerPeerId, MemberStatus::Offline);
            } catch (const std::exception &error) {
                log().warning(u"Offline status for "_s + roomId + u" failed"_s, error);
            }
        }
    }
    scheduleReconnect(ownerPeerId);
}

// The history comes first, so that missed messages have their attachment rows before pending
// downloads are resumed. A history round that fails with a standard exception is logged and
// retried elsewhere, so the roster and the downloads still get their turn.
QCoro::Task<void> GroupMemberConnections::catchUpRoom(Device owner, QString roomId)
{
    co_await syncHistory(owner, roomId);
    co_await reconcileMembers(owner, roomId);
    co_await m_downloads->resumePending(owner, roomId);
}

QCoro::Task<void> GroupMemberConnections::connectToOwner(Device owner, QString roomId)
{
    const auto self = shared_from_this();
    const QString peerId = owner.fingerprint;
    std::shared_ptr<OwnerConnection> connection;
    const auto found = m_ownerConnections.find(peerId);
    if (found != m_ownerConnections.end()) {
        connection = found->second;
    } else {
        connection = makeConnection(owner);
        // Stored before the connect is awaited, so another room of this owner that arrives
        // meanwhile joins this connection and does not open a second one.
        m_ownerConnections[peerId] = connection;
    }
    connection->addRoom(roomId);
    // An open socket needs no new connect, only a subscription that names the added room.
    if (connection->isActive()) {
        connection->sendSubscribe();
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await connectOwnerConnection(peerId, connection);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The timer goes on trying, and the exception still tells the caller that there is no
        // connection now.
        scheduleReconnect(peerId);
        std::rethrow_exception(failure);
    }
    connection->sendSubscribe();
}

QCoro::Task<void> GroupMemberConnections::notifyOwnerUnreachable()
{
    const auto self = shared_from_this();
    const auto at = m_context->now();
    if (m_lastUnreachableHookAt && at - *m_lastUnreachableHookAt < m_context->config.unreachableHookInterval)
        co_return;
    // Written before the hook is awaited, so further reports during a slow hook fall within the
    // interval and are dropped.
    m_lastUnreachableHookAt = at;
    if (!m_context->config.ownerUnreachableHook)
        co_return;
    try {
        co_await m_context->config.ownerUnreachableHook();
    } catch (const std::exception &error) {
        log().warning(u"Owner-unreachable recovery hook failed"_s, error);
    }
}

void GroupMemberConnections::startRecovery(const QString &roomId)
{
    detached(reconnectOwnerAfterSendFailure(roomId), log());
}

QCoro::Task<void> GroupMemberConnections::reconnectOwnerAfterSendFailure(QString roomId)
{
    const auto self = shared_from_this();
    if (m_context->disposed)
        co_return;
    const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
    if (m_context->disposed || !room || room->localRole != LocalRole::Member || room->status != RoomStatus::Active)
        co_return;
    std::optional<Device> owner = m_context->ownerForRoom(roomId);
    // Falls back to the endpoint stored with the room and remembers it, so later lookups need no
    // row.
    if (!owner) {
        owner = ownerFromRow(*room);
        if (owner)
            m_context->roomOwners.insert(roomId, *owner);
    }
    if (!owner) {
        co_await notifyOwnerUnreachable();
        co_return;
    }
    const QString peerId = owner->fingerprint;
    // One recovery per owner at a time: messages that fail together would otherwise tear down the
    // connection that the first of them is just building.
    if (m_sendRecoveries.contains(peerId))
        co_return;
    QStringList rooms;
    const auto found = m_ownerConnections.find(peerId);
    std::shared_ptr<OwnerConnection> old;
    if (found != m_ownerConnections.end()) {
        old = found->second;
        // Taken out before it is disposed, with the new one stored only afterwards: an end
        // reported in between finds no entry and plans no reconnect.
        m_ownerConnections.erase(found);
    }
    // A waiting timer would start a second attempt beside the one made below.
    cancelReconnect(peerId);
    auto connection = makeConnection(*owner);
    if (old) {
        // The rooms move to the new connection, or those other than the one that failed would get
        // no more live events.
        for (const QString &id : old->roomIds)
            connection->addRoom(id);
        old->dispose();
    }
    connection->addRoom(roomId);
    m_ownerConnections[peerId] = connection;

    Completer<void> done;
    // No co_await lies between the check for a running recovery and this insert, so two of them
    // cannot both pass the check.
    m_sendRecoveries.insert(peerId, done.future());
    std::exception_ptr failure;
    try {
        co_await reconnectOwner(peerId);
    } catch (...) {
        failure = std::current_exception();
    }
    done.complete();
    // Looked up again, because dispose() may have cleared the table and a later recovery may have
    // entered itself during the wait. Only an entry that has finished is removed.
    const auto running = m_sendRecoveries.constFind(peerId);
    if (running != m_sendRecoveries.constEnd() && running->isReady())
        m_sendRecoveries.remove(peerId);
    // reconnectOwner returns normally after a failed connect, so the result is read from the
    // socket itself. The hook runs only when no socket is open.
    if (failure || m_context->disposed || hasActiveOwnerConnection(peerId))
        co_return;
    co_await notifyOwnerUnreachable();
}

// --- restore ---

QCoro::Task<void> GroupMemberConnections::restoreConnections()
{
    // The future is kept after it has finished, so the restore runs once and later callers wait
    // for the same run or pass straight through.
    if (!m_restoreOperation) {
        Completer<void> done;
        m_restoreOperation = done.future();
        // The state is passed as parameters, which are copied into the coroutine's frame; captures
        // would be gone with the lambda object when this block ends.
        auto run = [](std::shared_ptr<GroupMemberConnections> self, Completer<void> done) -> QCoro::Task<void> {
            try {
                co_await self->restoreConnectionsInternal();
            } catch (const std::exception &error) {
                log().warning(u"Restore connections failed"_s, error);
            }
            // Completed after a logged failure too, since callers waiting for the restore would
            // otherwise hang.
            done.complete();
        };
        detached(run(shared_from_this(), done), log());
    }
    const SharedFuture<void> restore = *m_restoreOperation;
    co_await restore;
}

QCoro::Task<void> GroupMemberConnections::restoreConnectionsInternal()
{
    const auto self = shared_from_this();
    if (m_context->disposed)
        co_return;
    const QList<Room> rooms = co_await m_context->db().getAllRooms();
    for (const Room &room : rooms) {
        if (m_context->disposed)
            co_return;
        const std::optional<Device> owner = ownerFromRow(room);
        if (!isActiveMember(room) || !owner)
            continue;
        // Stored before the connect, so a recovery can find the owner even when this attempt
        // fails.
        m_context->roomOwners.insert(room.roomId, *owner);
        std::exception_ptr failure;
        try {
            // Rooms are taken one by one: once a socket to an owner is open, the next room of that
            // owner only joins and subscribes.
            co_await connectToOwner(*owner, room.roomId);
            if (m_context->disposed)
                co_return;
            co_await syncHistory(*owner, room.roomId);
            if (m_context->disposed)
                co_return;
            co_await reconcileMembers(*owner, room.roomId);
            if (m_context->disposed)
                co_return;
            co_await m_downloads->resumePending(*owner, room.roomId);
            if (m_context->disposed)
                co_return;
            co_await m_context->db().updateMemberStatus(room.roomId, room.ownerPeerId, MemberStatus::Online);
        } catch (...) {
            // Settled per room, so an owner that cannot be reached does not keep the rooms after
            // it from being restored.
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (m_context->disposed)
            co_return;
        log().warning(u"Restore connection for "_s + room.roomId + u" failed"_s, failure);
        try {
            co_await m_context->db().updateMemberStatus(room.roomId, room.ownerPeerId, MemberStatus::Offline);
        } catch (const std::exception &error) {
            log().warning(u"Offline status for "_s + room.roomId + u" failed"_s, error);
        }
    }
}

// --- endpoint refresh ---

QCoro::Task<void> GroupMemberConnections::refreshOwnerEndpoints(QList<Device> devices)
{
    QList<Device> keyed;
    for (const Device &device : devices) {
        if (!device.ip || device.ip->isEmpty() || device.fingerprint.isEmpty())
            continue;
        // Entries of one owner collapse into one, the last given taking the first one's place, so
        // the refresh does not connect to two addresses of the same owner in turn.
        const auto same = std::find_if(keyed.begin(), keyed.end(), [&](const Device &d) {
            return sameFingerprint(d.fingerprint, device.fingerprint);
        });
        if (same != keyed.end())
            *same = device;
        else
            keyed.append(device);
    }
    if (keyed.isEmpty())
        co_return;
    const auto self = shared_from_this();
    auto queued = m_refreshChain.run([self, keyed]() { return self->runRefresh(keyed); });
    co_await std::move(queued);
}

QCoro::Task<void> GroupMemberConnections::runRefresh(QList<Device> devices)
{
    // A failed refresh ends here with a log entry, so whoever waits for it sees a normal end.
    try {
        co_await refreshOwnerEndpointsInternal(devices);
    } catch (const std::exception &error) {
        log().warning(u"Refresh owner endpoints failed"_s, error);
    }
}

QCoro::Task<void> GroupMemberConnections::refreshOwnerEndpointsInternal(QList<Device> devices)
{
    const auto self = shared_from_this();
    const QList<Room> rooms = co_await m_context->db().getAllRooms();
    for (const Device &device : devices) {
        if (m_context->disposed)
            co_return;
        QList<Room> matching;
        for (const Room &room : rooms) {
            if (isActiveMember(room) && sameFingerprint(room.ownerPeerId, device.fingerprint))
                matching.append(room);
        }
        if (matching.isEmpty())
            continue;
        const QString peerId = matching.first().ownerPeerId;
        for (const Room &room : matching) {
            // Memory is updated in any case, but the row only when address, port, scheme or alias
            // differ, so finding the same owner again writes nothing to the room.
            m_context->roomOwners.insert(room.roomId, device);
            if (room.ownerIp != device.ip || room.ownerPort != device.port || room.ownerHttps != device.https
                || room.ownerAlias != device.alias) {
                const QString ip = device.ip.value_or(QString());
                co_await m_context->db().updateRoomOwnerEndpoint(room.roomId, device.alias, device.https, ip,
                                                                 int(device.port));
            }
        }
        const auto found = m_ownerConnections.find(peerId);
        std::shared_ptr<OwnerConnection> connection = found != m_ownerConnections.end() ? found->second : nullptr;
        if (connection && !sameEndpoint(connection->owner(), device)) {
            log().info(u"Owner "_s + peerId + u" moved from "_s + endpointText(connection->owner()) + u" to "_s
                       + endpointText(device) + u"; reconnecting"_s);
            // The connection and its waiting timer belong to the old address. Both go, and
            // connectToOwner below makes a connection for the new one.
            cancelReconnect(peerId);
            removeConnection(peerId);
            connection = nullptr;
        }
        // An open socket to an unchanged endpoint stays: it only gets the rooms it lacked and a
        // new subscription, without a catch-up.
        if (connection && connection->isActive()) {
            for (const Room &room : matching)
                connection->addRoom(room.roomId);
            connection->sendSubscribe();
            continue;
        }
        std::exception_ptr failure;
        try {
            // All rooms join the connection before the first history is fetched, so the last room
            // is already followed while the earlier ones catch up.
            for (const Room &room : matching)
                co_await connectToOwner(device, room.roomId);
            for (const Room &room : matching) {
                co_await catchUpRoom(device, room.roomId);
                co_await m_context->db().updateMemberStatus(room.roomId, peerId, MemberStatus::Online);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        log().warning(u"Connect to refreshed owner endpoint "_s + endpointText(device) + u" failed"_s, failure);
        for (const Room &room : matching) {
            try {
                co_await m_context->db().updateMemberStatus(room.roomId, peerId, MemberStatus::Offline);
            } catch (const std::exception &error) {
                log().warning(u"Offline status for "_s + room.roomId + u" failed"_s, error);
            }
        }
    }
}

// --- events ---

QCoro::Task<void> GroupMemberConnections::applyLiveEvent(RoomEventDto event, Device owner)
{
    const auto self = shared_from_this();
    // Copied now, because the event is moved into applyEvent and these values are needed after it.
    const QString roomId = event.roomId;
    const qint64 seq = event.roomSeq;
    const QString ownerPeerId = event.ownerPeerId;
    const qint64 epoch = event.ownerEpoch;
    const auto found = m_catchUps.find(roomId);
    // While a round runs or the last one failed, a live event must not move the cursor, or the
    // next fetch would start above messages still missing. With the cursor at 10 and a round
    // fetching 11 to 14, a live 15 is applied and only noted; the end of the round takes the
    // cursor on to 15.
    const bool behind = found != m_catchUps.end() && (found->second->running || found->second->failed);
    CursorOutcome outcome = CursorOutcome::Ignored;
    std::exception_ptr failure;
    try {
        auto applying = applyEvent(std::move(event), owner, behind ? CursorMove::None : CursorMove::Next);
        outcome = co_await std::move(applying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_context->disposed)
        co_return;
    if (failure) {
        // What failed may have been a message: only a catch-up brings it now.
        const auto state = m_catchUps.find(roomId);
        // A waiting retry will fetch the event anyway; a request now would only cut its wait
        // short.
        if (state == m_catchUps.end() || !state->second->retry)
            requestCatchUp(roomId, owner);
        std::rethrow_exception(failure);
    }
    // An ignored event leaves no trace. In step, anything but a gap is finished here; behind, an
    // applied event has to be noted even though no gap was reported.
    if (outcome == CursorOutcome::Ignored || (!behind && outcome != CursorOutcome::Gap))
        co_return;
    const auto state = catchUpState(roomId, owner);
    // With the cursor at 10, a live 13 is applied at once but reported as a gap: 13 is noted here
    // and a round is asked for, which brings 11 and 12.
    state->applied.insert(seq);
    state->ownerPeerId = ownerPeerId;
    state->epoch = epoch;
    // A running round's end, or the pending retry, takes the number in.
    if (state->running || state->retry)
        co_return;
    requestCatchUp(roomId, owner);
}

QCoro::Task<GroupMemberConnections::CursorOutcome> GroupMemberConnections::applyEvent(RoomEventDto event, Device owner,
                                                                                      CursorMove move)
{
    const auto self = shared_from_this();
    const std::optional<Room> room = co_await m_context->db().getRoom(event.roomId);
    // The claimed owner must be the stored one, and so must the device the event came from.
    if (!room || !isActiveMember(*room) || !sameFingerprint(room->ownerPeerId, event.ownerPeerId)
        || !sameFingerprint(room->ownerPeerId, owner.fingerprint))
        co_return CursorOutcome::Ignored;
    const QString roomId = room->roomId;
    // Refers into event, which the message branch moves away, so it may be read in the other
    // branches only.
    const Json &payload = event.payload;
    switch (event.type) {
    case RoomEventType::messageCreated: {
        // The cursor moves with the message, in the same transaction.
        auto applying = applyMessages(owner, *room, {decodeHistoryEvent(std::move(event))}, move);
        const bool held = co_await std::move(applying);
        // Without a cursor move the flag says nothing about a gap, so the caller is told that
        // nothing was written to the cursor.
        co_return move == CursorMove::None ? CursorOutcome::Unwritten
                                           : (held ? CursorOutcome::Held : CursorOutcome::Gap);
    }
    case RoomEventType::memberJoined: {
        const std::optional<QString> peerId = optionalString(payload, "peerId");
        const std::optional<QString> alias = optionalString(payload, "alias");
        // Without a peer id there is no row to write, but the cursor still passes the event, so it
        // does not count as missing.
        if (peerId) {
            RoomMembersCompanion member = RoomMembersCompanion::insert(roomId, *peerId, MemberRole::Member, wallClockMs());
            member.alias = alias.value_or(QString());
            member.memberStatus = MemberStatus::Online;
            co_await m_context->db().upsertMember(member);
        }
        break;
    }
    case RoomEventType::memberLeft:
    case RoomEventType::memberRemoved: {
        const std::optional<QString> peerId = optionalString(payload, "peerId");
        if (peerId) {
            co_await m_context->db().removeMember(roomId, *peerId);
            // The removal of this very device ends the room here; for another member only the row
            // goes.
            if (event.type == RoomEventType::memberRemoved && sameFingerprint(*peerId, m_context->config.localPeerId))
                co_await teardownLeftRoom(roomId, event.ownerPeerId);
        }
        break;
    }
    case RoomEventType::memberProfileUpdated: {
        const std::optional<QString> peerId = optionalString(payload, "peerId");
        const QString alias = optionalString(payload, "alias").value_or(QString()).trimmed();
        if (!peerId || alias.isEmpty())
            co_return CursorOutcome::Unwritten;
        const QList<RoomMember> members = co_await m_context->db().getMembers(roomId);
        const auto member = std::find_if(members.begin(), members.end(),
                                         [&](const RoomMember &m) { return m.peerId == *peerId; });
        if (member == members.end())
            co_return CursorOutcome::Unwritten;
        // The insert form needs a role and a joining time, so the stored ones are passed back and
        // a new alias changes neither.
        RoomMembersCompanion update = RoomMembersCompanion::insert(roomId, *peerId, member->memberRole, member->joinedAt);
        update.alias = alias;
        // Status left as stored: a presence event may land between the read and this write.
        co_await m_context->db().upsertMember(update);
        // The owner's alias is kept with the room as well as in its member row, so both are
        // written.
        if (room->ownerPeerId == *peerId)
            co_await m_context->db().updateRoomOwnerAlias(roomId, alias);
        break;
    }
    default:
        // Types without handling here still reach the cursor below; left out, their numbers would
        // look like a gap.
        break;
    }
    RoomCursorsCompanion cursor = RoomCursorsCompanion::insert(roomId, event.ownerPeerId);
    cursor.ownerEpoch = event.ownerEpoch;
    cursor.lastRoomSeq = event.roomSeq;
    cursor.lastEventId = std::optional<QString>(event.eventId);
    switch (move) {
    // For histories, which are applied in order: the cursor goes to this number without having to
    // be one below it, so numbers left out of the answer do not stop it.
    case CursorMove::Forward:
        co_await m_context->db().upsertCursor(cursor);
        co_return CursorOutcome::Held;
    case CursorMove::Next: {
        const bool held = co_await m_context->db().advanceCursor(cursor);
        co_return held ? CursorOutcome::Held : CursorOutcome::Gap;
    }
    case CursorMove::None:
        break;
    }
    co_return CursorOutcome::Unwritten;
}

QCoro::Task<bool> GroupMemberConnections::applyMessages(Device owner, Room room, QList<HistoryEvent> events,
                                                        CursorMove move)
{
    const auto self = shared_from_this();
    const QString roomId = room.roomId;
    // The two lists grow together, one entry each per accepted event. The index of an applied
    // write therefore finds its message below, and a skipped event has to stay out of both.
    QList<CommittedMessageWrite> writes;
    QList<RoomMessageDto> messages;
    std::exception_ptr unreadable;
    writes.reserve(events.size());
    messages.reserve(events.size());
    for (HistoryEvent &item : events) {
        const RoomEventDto &event = item.event;
        if (!sameFingerprint(room.ownerPeerId, event.ownerPeerId))
            continue;
        if (!item.message) {
            // The events before it are still applied; this one and the rest are not.
            unreadable = item.unreadable;
            break;
        }
        RoomMessageDto message = std::move(*item.message);
        CommittedMessageWrite write;
        for (const RoomAttachmentDto &attachment : message.attachments) {
            RoomAttachmentsCompanion row = RoomAttachmentsCompanion::insert(
                roomId, attachment.attachmentId, message.messageId, attachment.fileName, attachment.size, attachment.sha256);
            row.mime = attachment.mime;
            row.durationMs = attachment.durationMs;
            write.attachments.append(row);
        }
        write.message = RoomMessagesCompanion::insert(roomId, message.messageId, event.roomSeq, message.senderPeerId,
                                                      message.clientCreatedAt);
        write.message.kind = toMessageKind(message.kind);
        write.message.body = message.text;
        write.message.sendState = MessageSendState::Committed;
        write.message.committedAt = std::optional<qint64>(wallClockMs());
        // Each write carries the cursor position that holds once its message is in.
        write.cursor = RoomCursorsCompanion::insert(roomId, event.ownerPeerId);
        write.cursor.ownerEpoch = event.ownerEpoch;
        write.cursor.lastRoomSeq = event.roomSeq;
        write.cursor.lastEventId = std::optional<QString>(event.eventId);
        writes.append(std::move(write));
        messages.append(std::move(message));
    }
    CommittedBatchResult result;
    if (!writes.isEmpty()) {
        auto applying = m_context->db().applyCommittedMessages(roomId, std::move(writes), move);
        result = co_await std::move(applying);
    }
    // Runs after the write and only over messages that were applied, so a download is not started
    // for a message the database did not take. An attachment must also be reported as pending, be
    // valid and pass the download policy.
    for (int i = 0; i < result.applied; ++i) {
        for (const RoomAttachmentDto &attachment : messages[i].attachments) {
            if (result.pendingAttachments.contains(attachment.attachmentId) && isValidAttachment(attachment)
                && m_context->config.autoDownloadPolicy(attachment.fileName, attachment.size))
                m_downloads->schedule(owner, roomId, attachment);
        }
    }
    // Errors are raised only now, after the downloads of the applied messages were scheduled. The
    // database error goes first because it concerns events before the unreadable one.
    if (result.error)
        std::rethrow_exception(result.error);
    if (unreadable)
        std::rethrow_exception(unreadable);
    co_return result.cursorHeld;
}

// --- catch-up ---
//
// The cursor is the number of the last event applied in order: a live event right after it, or
// the end of a catch-up that succeeded. A catch-up's answer holds every message above the cursor
// that the owner held when it read them, and the owner commits a message before it sends its
// event, so a round that succeeded moves the cursor past its answer, past every live event
// applied before its request, and on through the live events noted since as long as their
// numbers follow without a gap. Numbers the owner never serves (membership events) are passed
// that way, so a gap of them costs one round, not rounds without end.

std::shared_ptr<GroupMemberConnections::RoomCatchUp> GroupMemberConnections::catchUpState(const QString &roomId,
                                                                                          const Device &owner)
{
    auto &state = m_catchUps[roomId];
    if (!state)
        state = std::make_shared<RoomCatchUp>();
    state->owner = owner;
    return state;
}

bool GroupMemberConnections::isCurrent(const QString &roomId, const std::shared_ptr<RoomCatchUp> &state) const
{
    // Compares the object and not just the room: after a room was left and joined again, the map
    // may hold a new state while a round of the old one is still ending.
    const auto found = m_catchUps.find(roomId);
    return found != m_catchUps.end() && found->second == state;
}

void GroupMemberConnections::forgetCatchUp(const QString &roomId)
{
    const auto found = m_catchUps.find(roomId);
    if (found == m_catchUps.end())
        return;
    // The timer is dropped at once, whereas a round in progress runs to its end and then finds
    // that it is no longer current.
    dropTimer(found->second->retry);
    m_catchUps.erase(found);
}

void GroupMemberConnections::requestCatchUp(const QString &roomId, const Device &owner)
{
    if (m_context->disposed)
        return;
    const auto state = catchUpState(roomId, owner);
    // A running series sees the flag when its current round ends; otherwise a series is started
    // below.
    state->again = true;
    if (!state->running)
        detached(runCatchUps(roomId, state), log());
}

QCoro::Task<void> GroupMemberConnections::syncHistory(Device owner, QString roomId)
{
    const auto self = shared_from_this();
    const auto state = catchUpState(roomId, owner);
    state->again = true;
    if (state->running) {
        // Copied, because runCatchUps clears the member before it completes the future. The wait
        // covers the whole series, with the round just asked for unless one fails before it.
        const SharedFuture<void> settled = *state->settled;
        co_await settled.whenReady();
        co_return;
    }
    co_await runCatchUps(roomId, state);
}

QCoro::Task<void> GroupMemberConnections::runCatchUps(QString roomId, std::shared_ptr<RoomCatchUp> state)
{
    const auto self = shared_from_this();
    Completer<void> settled;
    // Set before the first co_await here, so a request that comes during a round finds it and
    // starts no second series.
    state->running = true;
    state->settled = settled.future();
    // The rounds that begin now do the work of a waiting retry.
    dropTimer(state->retry);
    bool succeeded = true;
    while (state->again && !m_context->disposed && isCurrent(roomId, state)) {
        // Cleared before the round, so requests made during it lead to one more, however many
        // there were.
        state->again = false;
        succeeded = co_await catchUpOnce(roomId, state);
        if (!succeeded)
            break;
    }
    state->running = false;
    state->settled.reset();
    if (!succeeded) {
        state->failed = true;
        scheduleCatchUpRetry(roomId, state);
    } else if (!state->again) {
        // Not reached when the loop stopped with again still set, on dispose or because the state
        // was replaced: the room is not known to be in step then.
        state->failed = false;
        state->attempts = 0;
        // In step again: live events move the cursor themselves.
        if (state->applied.empty() && isCurrent(roomId, state))
            m_catchUps.erase(roomId);
    }
    // Last, so those who wait resume with the running and failed flags and the retry already
    // settled.
    settled.complete();
}

QCoro::Task<bool> GroupMemberConnections::catchUpOnce(QString roomId, std::shared_ptr<RoomCatchUp> state)
{
    const auto self = shared_from_this();
    const Device owner = state->owner;
    try {
        const std::optional<RoomCursor> cursor = co_await m_context->db().getCursor(roomId);
        // A room without a cursor is fetched from 0, its beginning.
        const qint64 since = cursor ? cursor->lastRoomSeq : 0;
        // Every message below a live event applied before this request is in its answer.
        qint64 covered = since;
        if (!state->applied.empty())
            covered = std::max(covered, *state->applied.rbegin());
        // The whole answer first: a call that fails half-way applies nothing.
        auto fetching = m_context->http().getHistoryEvents(roomId, since, owner);
        QList<HistoryEvent> events = co_await std::move(fetching);
        QList<HistoryEvent> missing;
        missing.reserve(events.size());
        for (HistoryEvent &item : events) {
            const RoomEventDto &event = item.event;
            if (event.roomId == roomId && sameFingerprint(event.ownerPeerId, owner.fingerprint)) {
                // With the cursor at 10 and a live 15 applied, covered starts at 15; an answer
                // that reaches 17 raises it to 17, and one that ends at 14 leaves it.
                covered = std::max(covered, event.roomSeq);
                state->ownerPeerId = event.ownerPeerId;
                state->epoch = event.ownerEpoch;
                // Applied live already, and perhaps deleted on this device since: left as it is.
                if (state->applied.count(event.roomSeq))
                    continue;
            }
            // Events of another room or owner get here too; applyHistory and the writers sort them
            // out by room and owner.
            missing.append(std::move(item));
        }
        events.clear();
        auto applying = applyHistory(owner, roomId, std::move(missing));
        co_await std::move(applying);
        // Has to follow the apply: a cursor written first would keep events of an apply that
        // failed out of the next fetch.
        auto settling = settleCursor(roomId, state, since, covered);
        co_await std::move(settling);
        co_return true;
    } catch (const std::exception &error) {
        log().warning(u"History sync for "_s + roomId + u" failed"_s, error);
    }
    // Failure is a return value, which lets runCatchUps hold the cursor and plan the retry.
    co_return false;
}

QCoro::Task<void> GroupMemberConnections::settleCursor(QString roomId, std::shared_ptr<RoomCatchUp> state,
                                                       qint64 since, qint64 at)
{
    const auto self = shared_from_this();
    qint64 written = since;
    for (;;) {
        // From 14 with 15, 16 and 19 noted, at goes to 16. The first two are then erased, and 19
        // stays behind to ask for another round.
        while (state->applied.count(at + 1))
            ++at;
        state->applied.erase(state->applied.begin(), state->applied.upper_bound(at));
        // Nothing is written when the cursor would not rise. Without an event seen there is no
        // owner id for the row either.
        if (at <= written || state->ownerPeerId.isEmpty())
            break;
        RoomCursorsCompanion cursor = RoomCursorsCompanion::insert(roomId, state->ownerPeerId);
        cursor.ownerEpoch = state->epoch;
        cursor.lastRoomSeq = at;
        co_await m_context->db().upsertCursor(cursor);
        written = at;
        // Live events applied during the write may go on from here.
    }
    // A live event above a gap that this answer did not fill: one more round.
    if (!state->applied.empty())
        state->again = true;
}

void GroupMemberConnections::scheduleCatchUpRetry(const QString &roomId, const std::shared_ptr<RoomCatchUp> &state)
{
    // Without the owner's socket the reconnect catches up.
    if (m_context->disposed || !isCurrent(roomId, state) || !hasActiveOwnerConnection(state->owner.fingerprint))
        return;
    const int seconds = backOffSeconds(state->attempts++);
    dropTimer(state->retry);
    state->retry = std::make_unique<QTimer>();
    // The raw pointer is only compared in the handler, to ignore a timeout whose timer has been
    // dropped or replaced since.
    QTimer *timer = state->retry.get();
    timer->setSingleShot(true);
    timer->setInterval(m_context->config.delay(seconds));
    const std::weak_ptr<GroupMemberConnections> weak = weak_from_this();
    const std::weak_ptr<RoomCatchUp> weakState = state;
    QObject::connect(timer, &QTimer::timeout, this, [weak, weakState, roomId, timer] {
        const auto self = weak.lock();
        const auto state = weakState.lock();
        if (!self || !state || state->retry.get() != timer)
            return;
        dropTimer(state->retry);
        if (self->isCurrent(roomId, state) && self->hasActiveOwnerConnection(state->owner.fingerprint))
            self->requestCatchUp(roomId, state->owner);
    });
    timer->start();
}

QCoro::Task<void> GroupMemberConnections::applyHistory(Device owner, QString roomId, QList<HistoryEvent> events)
{
    const auto self = shared_from_this();
    qsizetype next = 0;
    while (next < events.size()) {
        // Runs of messages go in batches, one transaction each; any other event on its own, in
        // its place.
        QList<HistoryEvent> messages;
        std::optional<RoomEventDto> other;
        // 600 messages in a row go as 250, 250 and 100; three messages, a join and two messages go
        // as three, the join and then two.
        while (next < events.size() && messages.size() < kCatchUpBatch) {
            // Taken out of the answer, so what has been applied is freed as the batches go.
            HistoryEvent item = std::move(events[next++]);
            // Only this room's events: the owner of one room cannot write into another.
            if (item.event.roomId != roomId)
                continue;
            if (item.event.type != RoomEventType::messageCreated) {
                other = std::move(item.event);
                break;
            }
            messages.append(std::move(item));
        }
        // Messages gathered before the other event are written before it, which keeps the order of
        // the answer.
        if (!messages.isEmpty()) {
            // Checked per batch, as a single event checks it: a room left meanwhile takes no more.
            const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
            if (room && isActiveMember(*room) && sameFingerprint(room->ownerPeerId, owner.fingerprint)) {
                auto applying = applyMessages(owner, *room, std::move(messages), CursorMove::Forward);
                co_await std::move(applying);
            }
        }
        if (other) {
            auto applying = applyEvent(std::move(*other), owner, CursorMove::Forward);
            co_await std::move(applying);
        }
    }
}

QCoro::Task<void> GroupMemberConnections::reconcileMembers(Device owner, QString roomId)
{
    const auto self = shared_from_this();
    QList<RoomMemberDto> roster;
    bool rejected = false;
    try {
        roster = co_await m_context->http().getMembers(m_context->config.localPeerId, roomId, owner);
    } catch (const GroupHttpException &error) {
        // Only 403 is taken to mean that this device is no longer a member. Other statuses and
        // connection failures leave the room as it is, since a passing fault must not end a
        // membership.
        if (error.statusCode() != 403) {
            log().warning(u"Roster fetch for "_s + roomId + u" failed"_s, error);
            co_return;
        }
        // Acted on after the catch block, where co_await is allowed.
        rejected = true;
    } catch (const std::exception &error) {
        log().warning(u"Roster fetch for "_s + roomId + u" failed"_s, error);
        co_return;
    }
    if (rejected) {
        log().info(u"Roster fetch for "_s + roomId + u" rejected; leaving room"_s);
        co_await teardownLeftRoom(roomId, owner.fingerprint);
        co_return;
    }
    // A roster without this device counts like a refusal; an empty roster leads to the same end.
    const bool listed = std::any_of(roster.begin(), roster.end(), [&](const RoomMemberDto &entry) {
        return sameFingerprint(entry.peerId, m_context->config.localPeerId);
    });
    if (!listed) {
        log().info(u"Roster for "_s + roomId + u" omits this device; leaving room"_s);
        co_await teardownLeftRoom(roomId, owner.fingerprint);
        co_return;
    }
    QSet<QString> inRoster;
    for (const RoomMemberDto &entry : roster) {
        inRoster.insert(entry.peerId);
        RoomMembersCompanion member =
            RoomMembersCompanion::insert(roomId, entry.peerId, toMemberRole(entry.role), entry.joinedAt);
        member.alias = entry.alias;
        // This device is stored as online whatever the roster says, as it is the one talking to
        // the owner now.
        const bool online = sameFingerprint(entry.peerId, m_context->config.localPeerId)
                            || entry.status == RoomMemberStatus::online;
        member.memberStatus = online ? MemberStatus::Online : MemberStatus::Offline;
        co_await m_context->db().upsertMember(member);
    }
    const QList<RoomMember> stored = co_await m_context->db().getMembers(roomId);
    // Stored members that the roster no longer names are removed. Rows already marked as removed
    // are skipped, so they are not written again with each roster.
    for (const RoomMember &member : stored) {
        if (member.memberStatus != MemberStatus::Removed && !inRoster.contains(member.peerId))
            co_await m_context->db().removeMember(roomId, member.peerId);
    }
}

QCoro::Task<void> GroupMemberConnections::teardownLeftRoom(QString roomId, QString ownerPeerId)
{
    const auto self = shared_from_this();
    // The status is written first, so the checks for active membership can turn away events that
    // arrive during the rest of the teardown.
    co_await m_context->db().updateRoomStatus(roomId, RoomStatus::Left);
    m_context->roomOwners.remove(roomId);
    forgetCatchUp(roomId);
    const auto found = m_ownerConnections.find(ownerPeerId);
    if (found == m_ownerConnections.end())
        co_return;
    const auto connection = found->second;
    connection->roomIds.removeAll(roomId);
    if (connection->roomIds.isEmpty()) {
        // With its last room gone the owner needs neither the socket nor a waiting reconnect.
        cancelReconnect(ownerPeerId);
        removeConnection(ownerPeerId);
    } else {
        // The socket stays for the owner's other rooms, with a subscription that leaves this room
        // out.
        connection->sendSubscribe();
    }
}

} // namespace varnesk
