/*
 * Holds the state shared by the parts of the room service and the small helpers they use for
 * membership tests, events, request bodies and replies. A route typically reads its body with
 * readObject, proves the claimed peer with checkCaller, and returns a GroupRoomReply that respond
 * writes out. Refusals are thrown, as StateError or as an HTTP status exception, so callers need
 * no result check. The helpers keep no state of their own apart from one logger.
 */
#include "core/group/grouproomcontext.h"

#include "db/appdatabase.h"

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

// The alias comes before the peer id here, while the fields are declared the other way round. Both
// are QString, so swapped arguments would still compile.
GroupRoomContext::GroupRoomContext(std::shared_ptr<AppDatabase> db, QString localAlias, QString localPeerId,
                                   JoinApproval requestJoinApproval, GroupRoomLimits limits)
    : db(std::move(db))
    , localPeerId(std::move(localPeerId))
    , localAlias(std::move(localAlias))
    , requestJoinApproval(std::move(requestJoinApproval))
    , limits(limits)
{
}

// Throws StateError for an unknown room before looking at the member, so the two cases carry
// different texts. The room returned is a snapshot and may be outdated after the caller's next
// suspension.
QCoro::Task<Room> GroupRoomContext::requireMember(QString roomId, QString peerId) const
{
    const std::optional<Room> room = co_await db->getRoom(roomId);
    if (!room)
        throw StateError(roomNotFoundText(roomId));
    const std::optional<RoomMember> member = co_await db->getMember(roomId, peerId);
    // Removed members keep their row, so finding one is not enough: the status must be tested too.
    if (!member || member->memberStatus == MemberStatus::Removed)
        throw StateError(notMemberText());
    co_return *room;
}

RoomEventDto GroupRoomContext::makeEvent(const Room &room, qint64 seq, RoomEventType type, Json payload) const
{
    return makeRoomEvent(room, localPeerId, seq, type, std::move(payload));
}

// Every call draws a new event id, so an event that must keep its identity has to be built once
// and reused. The sequence number is taken as given, and the epoch comes from the room passed in.
RoomEventDto group_room_detail::makeRoomEvent(const Room &room, const QString &localPeerId, qint64 seq,
                                              RoomEventType type, Json payload)
{
    return RoomEventDto{newUuid(), room.roomId, localPeerId, room.ownerEpoch, seq, type, std::move(payload)};
}

GroupRoomReply GroupRoomReply::message(int status, const QString &text)
{
    Json body = Json::object();
    body["message"] = toJson(text);
    return GroupRoomReply{status, std::move(body)};
}

const Logger &group_room_detail::roomLog()
{
    // A function-local static is built on first use, and C++ makes that initialisation safe when
    // threads race for it.
    static const Logger logger("GroupRoomService");
    return logger;
}

QString group_room_detail::newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

qint64 group_room_detail::nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString group_room_detail::pathParam(const HttpRequest &request, const QString &name)
{
    return PathParamAttach::read(request).value(name);
}

void group_room_detail::checkCaller(const HttpRequest &request, const QString &claimedPeerId)
{
    // Plain HTTP carries no client certificate to compare with, so the claimed id is accepted
    // unchecked there.
    if (!request.isHttps())
        return;
    const auto fingerprint = request.clientFingerprint();
    // A missing certificate is refused like a wrong one. Case is ignored, so a claimed "ab12"
    // matches the fingerprint "AB12".
    if (!fingerprint || fingerprint->compare(claimedPeerId, Qt::CaseInsensitive) != 0)
        throw HttpStatusException(403, notMemberText());
}

QString group_room_detail::notMemberText() { return u"Peer is not a room member"_s; }

QString group_room_detail::roomNotFoundText(const QString &roomId)
{
    return u"Room "_s + roomId + u" not found"_s;
}

QString group_room_detail::notLoadedText(const QString &roomId)
{
    return u"Owner state for room "_s + roomId + u" is not loaded"_s;
}

QCoro::Task<Json> group_room_detail::readObject(HttpRequest &request, QString typeName, bool nullAllowed)
{
    const QString text = co_await request.readAsString();
    // Only a literal null is let through, with surrounding whitespace ignored: " null " gives an
    // empty object, while an empty body still goes to the decoder.
    if (nullAllowed && text.trimmed() == u"null"_s)
        co_return Json::object();
    const QByteArray utf8 = text.toUtf8();
    co_return decodeJsonObject(utf8, typeName);
}

QCoro::Task<void> group_room_detail::respond(HttpRequest &request, GroupRoomReply reply)
{
    // Arrays are serialised here with an explicit content type; objects and absent bodies go
    // through respondJson.
    if (reply.body && reply.body->is_array()) {
        co_await request.respond(reply.status, serializeJson(*reply.body), "application/json; charset=utf-8");
        co_return;
    }
    co_await request.respondJson(reply.status, std::move(reply.body));
}

Json group_room_detail::peerPayload(const QString &peerId, const std::optional<QString> &alias)
{
    Json payload = Json::object();
    payload["peerId"] = toJson(peerId);
    // Without an alias the key is left out entirely, not written as null.
    if (alias)
        payload["alias"] = toJson(*alias);
    return payload;
}

RoomDto group_room_detail::roomToDto(const Room &room)
{
    return RoomDto{room.roomId, room.name, room.ownerPeerId, room.ownerEpoch, room.createdAt, room.latestSeq};
}

// All three must hold: a room with this device's peer id but another local role, or one no longer
// active, does not count.
bool group_room_detail::isActiveOwnedRoom(const Room &room, const QString &localPeerId)
{
    return room.ownerPeerId == localPeerId && room.localRole == LocalRole::Owner
        && room.status == RoomStatus::Active;
}

} // namespace varnesk
