/*
 * Creates rooms owned by this device and answers the routes that create, list or pick one. Each
 * route ends in a 200 reply built from stored rows, and failures leave as exceptions. A new room
 * is written as a room row, then its owner's member row, and only then is numbering started in the
 * messages part. The default room is looked up in the database first and created only when no
 * owned active room exists, with overlapping callers sharing one lookup.
 */
#include "core/group/grouproomcatalog.h"

#include "core/group/grouproommessages.h"
#include "db/appdatabase.h"
#include "models/group/dto/createroomdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

GroupRoomCatalog::GroupRoomCatalog(std::shared_ptr<GroupRoomContext> context,
                                   std::shared_ptr<GroupRoomMessages> messages)
    : m_context(std::move(context)), m_messages(std::move(messages))
{
}

QCoro::Task<Room> GroupRoomCatalog::createRoomLocal(QString name)
{
    // Keeps this object alive across the suspensions below, since the caller may drop its
    // reference while the database works.
    auto self = shared_from_this();
    const QString roomId = newUuid();
    const qint64 now = nowMs();
    auto room = RoomsCompanion::insert(roomId, m_context->localPeerId, now, LocalRole::Owner);
    room.name = name;
    // A new room starts at epoch 1 with latestSeq 0, meaning no event has been numbered yet.
    room.ownerEpoch = qint64(1);
    room.latestSeq = qint64(0);
    room.status = RoomStatus::Active;
    co_await m_context->db->upsertRoom(std::move(room));
    auto owner = RoomMembersCompanion::insert(roomId, m_context->localPeerId, MemberRole::Owner, now);
    owner.alias = m_context->localAlias;
    owner.memberStatus = MemberStatus::Online;
    co_await m_context->db->upsertMember(std::move(owner));
    m_messages->startNumbering(roomId);
    roomLog().info(u"Created room "_s + roomId + u" ("_s + name + u") as owner"_s);
    // The row is read back so that callers get the room as stored, not the insert companion.
    const std::optional<Room> stored = co_await m_context->db->getRoom(roomId);
    if (!stored)
        throw StateError(roomNotFoundText(roomId));
    co_return *stored;
}

QCoro::Task<Room> GroupRoomCatalog::resolveDefaultRoom()
{
    auto self = shared_from_this();
    const std::optional<Room> earliest = co_await m_context->db->getEarliestOwnedActiveRoom(m_context->localPeerId);
    if (earliest) {
        // A room found in the database may come from an earlier run, so its owner state is
        // preloaded before the room is handed out; a new room gets this from startNumbering
        // instead.
        co_await m_messages->preloadOwnerRoom(earliest->roomId);
        co_return *earliest;
    }
    co_return co_await createRoomLocal(u"共享群"_s);
}

QCoro::Task<Room> GroupRoomCatalog::getOrCreateDefaultRoom()
{
    auto self = shared_from_this();
    if (m_defaultRoom) {
        // The future is copied because the first caller resets m_defaultRoom while others may
        // still be waiting on it.
        const SharedFuture<Room> running = *m_defaultRoom;
        co_return co_await running;
    }
    Completer<Room> done;
    const SharedFuture<Room> result = done.future();
    // Nothing suspends between the test above and this assignment, so a second call on the same
    // thread cannot slip in and create another room.
    m_defaultRoom = result;
    try {
        done.complete(co_await resolveDefaultRoom());
    } catch (...) {
        done.completeError(std::current_exception());
    }
    // Cleared on success and failure alike: a later call queries the database again, so a failed
    // attempt can be retried and a room no longer active is not returned from memory.
    m_defaultRoom.reset();
    co_return co_await result;
}

QCoro::Task<GroupRoomReply> GroupRoomCatalog::createRoom(HttpRequest &request)
{
    auto self = shared_from_this();
    const Json body = co_await readObject(request, u"CreateRoomDto"_s);
    const CreateRoomDto dto = CreateRoomDto::fromJson(body);
    // Checked before anything is written, so a refused caller leaves no room behind.
    checkCaller(request, dto.ownerPeerId);
    const Room room = co_await createRoomLocal(dto.name);
    // The room belongs to this device, so the peer named as owner in the request joins as an
    // ordinary member.
    auto requester = RoomMembersCompanion::insert(room.roomId, dto.ownerPeerId, MemberRole::Member, nowMs());
    requester.alias = dto.ownerAlias;
    requester.memberStatus = MemberStatus::Online;
    co_await m_context->db->upsertMember(std::move(requester));
    co_return Reply{200, roomToDto(room).toJson()};
}

QCoro::Task<GroupRoomReply> GroupRoomCatalog::listRooms()
{
    auto self = shared_from_this();
    const QList<Room> rooms = co_await m_context->db->getOwnedActiveRooms(m_context->localPeerId);
    Json list = Json::array();
    for (const Room &room : rooms)
        list.push_back(roomToDto(room).toJson());
    co_return Reply{200, std::move(list)};
}

QCoro::Task<GroupRoomReply> GroupRoomCatalog::defaultRoom()
{
    auto self = shared_from_this();
    const Room room = co_await getOrCreateDefaultRoom();
    co_return Reply{200, roomToDto(room).toJson()};
}

} // namespace varnesk
