/*
 * Turns a typed endpoint into an owner device, and carries out joining, leaving, refreshing and
 * alias changes for member rooms. A join asks the owner first, checks the answer against the room
 * and owner requested, and then stores room, members and cursor before it makes the owner known in
 * the shared context. Link and history follow in the background through the connections object.
 * Leaving and refreshing take the owner from that same context.
 */
#include "core/group/groupmemberjoin.h"

#include "core/discovery/discoveryhttpclient.h"
#include "core/group/groupmemberconnections.h"
#include "core/group/groupmembercontext.h"
#include "core/security/securitycontext.h"
#include "framework/async/detached.h"
#include "core/group/memberlog.h"
#include "framework/logger.h"
#include "models/group/dto/uuidform.h"

#include <QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace varnesk {

namespace {

const Logger &log()
{
    return memberLog();
}

constexpr qint64 kDefaultOwnerPort = 53317;

// Shared by the probes of one endpoint. The counter holds the probes still under way and is a
// plain int, so the probes must resume on the same thread.
struct ProbeRace
{
    Completer<std::optional<Device>> done;
    int running = 0;
};

QCoro::Task<void> probeInto(std::shared_ptr<DiscoveryHttpClient> client, std::shared_ptr<ProbeRace> race, bool https,
                            QString host, qint64 port)
{
    // An exception becomes a miss, so the counter below still goes down and the waiting side gets
    // an answer.
    std::optional<Device> found;
    try {
        found = co_await client->discover(https, host, port, 1500ms);
    } catch (const std::exception &error) {
        log().fine(u"Owner probe of "_s + host + u" failed: "_s + errorText(error));
    }
    --race->running;
    // A hit is reported at once, a miss when no other probe is running. With two probes that both
    // miss, the first takes the counter from 2 to 1 and stays silent; the second takes it to 0 and
    // reports that nothing was found.
    if (found)
        race->done.complete(found);
    else if (race->running == 0)
        race->done.complete(std::nullopt);
}

} // namespace

GroupMemberJoin::GroupMemberJoin(std::shared_ptr<GroupMemberContext> context,
                                 std::shared_ptr<GroupMemberConnections> connections)
    : m_context(std::move(context))
    , m_connections(std::move(connections))
{
}

QCoro::Task<Device> GroupMemberJoin::resolveOwnerEndpoint(QString endpoint, QList<Device> knownDevices)
{
    const QString text = endpoint.trimmed();
    if (text.isEmpty())
        throw FormatException(u"Owner endpoint is empty"_s);
    const bool hasScheme = text.contains(u"://"_s);
    // The added scheme lets QUrl split host and port: "myhost:8080" alone would read "myhost" as
    // the scheme. It does not decide how the owner is probed.
    const QUrl url(hasScheme ? text : u"https://"_s + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw FormatException(u"Invalid owner endpoint"_s);
    const QString host = url.host();
    const bool portGiven = url.port() != -1;
    const qint64 port = portGiven ? url.port() : kDefaultOwnerPort;
    // A device already known answers without any network traffic. When no port was typed, the host
    // alone is enough for a match.
    for (const Device &device : knownDevices) {
        if (device.ip == host && (!portGiven || device.port == port))
            co_return device;
    }
    auto client = std::make_shared<DiscoveryHttpClient>();
    auto race = std::make_shared<ProbeRace>();
    QList<bool> schemes;
    // A typed scheme is binding and leaves one probe; without one, HTTPS and plain HTTP are tried
    // side by side.
    if (hasScheme)
        schemes.append(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0);
    else
        schemes = {true, false};
    // Set to the full number before any probe starts. Counting up one by one would let a first
    // probe that fails at once reach 0 and end the race before the second began.
    race->running = int(schemes.size());
    for (const bool https : schemes)
        detached(probeInto(client, race, https, host, port), log());
    const auto result = race->done.future();
    const std::optional<Device> found = co_await result;
    if (!found)
        throw StateError(u"No Varnesk owner found at "_s + host + u':' + QString::number(port));
    co_return *found;
}

QCoro::Task<QList<RoomDto>> GroupMemberJoin::listJoinableRooms(Device owner)
{
    const auto self = shared_from_this();
    // Asked first, so an owner without rooms gives a clear error and not a failed room request.
    const std::optional<CapabilitiesDto> capabilities = co_await m_context->http().getCapabilities(owner);
    if (!capabilities || !capabilities->supportsRooms)
        throw StateError(u"Owner "_s + owner.alias + u" does not support group chat"_s);
    co_return co_await m_context->http().getRooms(owner);
}

QCoro::Task<QString> GroupMemberJoin::joinRoom(Device owner, std::optional<QString> roomId)
{
    const auto self = shared_from_this();
    QString id;
    if (roomId) {
        id = *roomId;
    } else {
        const RoomDto room = co_await m_context->http().getDefaultRoom(owner);
        id = room.roomId;
    }
    // The id becomes a URL and a folder; the answer must be for this room and this owner, and
    // may never take over a room stored for another owner (or one this device owns).
    requireUuidForm(id, u"Room id");
    const GroupMemberServiceConfig &config = m_context->config;
    const JoinRoomResponseDto answer = co_await m_context->http().joinRoom(id, config.localPeerId, config.localAlias, owner);
    if (answer.room.roomId != id || !sameFingerprint(answer.room.ownerPeerId, owner.fingerprint))
        throw StateError(u"The owner's answer is not for room "_s + id);
    // Read after the owner's answer, so it reflects the store as it is just before the writes. A
    // row with the same owner passes, which makes joining again an update.
    const std::optional<Room> existing = co_await m_context->db().getRoom(id);
    if (existing && (existing->localRole == LocalRole::Owner || !sameFingerprint(existing->ownerPeerId, owner.fingerprint)))
        throw StateError(u"Room "_s + id + u" belongs to another owner"_s);

    RoomsCompanion room = RoomsCompanion::insert(id, answer.room.ownerPeerId, answer.room.createdAt, LocalRole::Member);
    room.name = answer.room.name;
    room.ownerEpoch = answer.room.ownerEpoch;
    room.latestSeq = answer.room.latestSeq;
    room.status = RoomStatus::Active;
    // The endpoint is stored with the room so that ownerFromRow() can rebuild the owner when the
    // context does not know it yet.
    room.ownerIp = owner.ip;
    room.ownerPort = std::optional<qint64>(owner.port);
    room.ownerHttps = std::optional<bool>(owner.https);
    room.ownerAlias = std::optional<QString>(owner.alias);
    co_await m_context->db().upsertRoom(room);
    for (const RoomMemberDto &entry : answer.members) {
        RoomMembersCompanion member = RoomMembersCompanion::insert(id, entry.peerId, toMemberRole(entry.role), entry.joinedAt);
        member.alias = entry.alias;
        member.memberStatus = entry.status == RoomMemberStatus::online ? MemberStatus::Online : MemberStatus::Offline;
        co_await m_context->db().upsertMember(member);
    }
    // The cursor starts at the room's latest number. If the answer says 42, everything up to 42
    // counts as passed and the first event beyond it is 43.
    RoomCursorsCompanion cursor = RoomCursorsCompanion::insert(id, answer.room.ownerPeerId);
    cursor.ownerEpoch = answer.room.ownerEpoch;
    cursor.lastRoomSeq = answer.room.latestSeq;
    co_await m_context->db().upsertCursor(cursor);
    // Done after the writes and before the background work, so a failed write leaves no new owner
    // entry for the room.
    m_context->roomOwners.insert(id, owner);
    // Not awaited: the join is complete once stored, and an owner that cannot be linked right now
    // does not undo it.
    detached(connectAndSyncAfterJoin(owner, id), log());
    co_return id;
}

QCoro::Task<void> GroupMemberJoin::connectAndSyncAfterJoin(Device owner, QString roomId)
{
    const auto self = shared_from_this();
    try {
        // The link comes before the history. In the other order, an event committed between the
        // two steps would be in neither the history answer nor the socket's stream.
        co_await m_connections->connectToOwner(owner, roomId);
        co_await m_connections->syncHistory(owner, roomId);
    } catch (const std::exception &error) {
        log().warning(u"Post-join connect/sync for "_s + roomId + u" failed; background reconnect will retry"_s, error);
    }
}

QCoro::Task<void> GroupMemberJoin::leaveRoom(QString roomId)
{
    const auto self = shared_from_this();
    const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
    if (!room)
        co_return;
    if (room->localRole == LocalRole::Owner)
        throw StateError(u"The room owner cannot leave before transferring ownership"_s);
    const std::optional<Device> owner = m_context->ownerForRoom(roomId);
    // The stored owner id stands in when no device is known, so a room can be left while its owner
    // is offline.
    const QString ownerPeerId = owner ? owner->fingerprint : room->ownerPeerId;
    // The owner is told without waiting for its answer, so an unreachable owner does not hold up
    // the local teardown.
    if (owner)
        detached(m_context->http().leaveRoom(m_context->config.localPeerId, roomId, *owner), log());
    co_await m_connections->teardownLeftRoom(roomId, ownerPeerId);
}

QCoro::Task<void> GroupMemberJoin::refreshRoom(QString roomId)
{
    const auto self = shared_from_this();
    const std::optional<Device> owner = m_context->ownerForRoom(roomId);
    if (!owner || !(co_await m_context->isActiveMemberRoom(roomId)))
        co_return;
    co_await m_connections->syncHistory(*owner, roomId);
    co_await m_connections->reconcileMembers(*owner, roomId);
}

QCoro::Task<void> GroupMemberJoin::updateLocalAlias(QString alias)
{
    const auto self = shared_from_this();
    const QString trimmed = alias.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const QList<Room> rooms = co_await m_context->db().getAllRooms();
    for (const Room &room : rooms) {
        if (room.localRole != LocalRole::Member || room.status != RoomStatus::Active)
            continue;
        // A fresh service has not restored yet: the stored endpoint names the owner then.
        std::optional<Device> owner = m_context->ownerForRoom(room.roomId);
        if (!owner)
            owner = ownerFromRow(room);
        if (!owner) {
            log().warning(u"Alias update for "_s + room.roomId + u" skipped: owner endpoint unknown"_s);
            continue;
        }
        // Caught per room, so one unreachable owner does not keep the others from learning the
        // alias.
        try {
            co_await m_context->http().updateMemberProfile(trimmed, m_context->config.localPeerId, room.roomId, *owner);
        } catch (const std::exception &error) {
            log().warning(u"Alias update push to "_s + room.roomId + u" failed"_s, error);
        }
    }
}

} // namespace varnesk
