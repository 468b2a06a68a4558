/*
 * Builds the store's row structs from SQL result rows and prints them as text. Each fromMap()
 * reads columns by name, so the order of columns in a query does not matter. Missing values are
 * settled here: required columns get a fallback, optional ones stay empty, and enum text goes
 * through enumColumn(). The toString() methods only read their struct and write every field in
 * declaration order.
 */
#include "db/roomrows.h"

#include "db/sqliteconnection.h"
#include "models/device.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Two cases end in the fallback: a NULL column, where raw is empty, and text that enumByName does
// not know. A local_role of "owner" gives Owner, while NULL or "boss" gives Member.
template <typename E>
E enumColumn(const SqlRow &row, std::string_view column, E fallback)
{
    const auto raw = row.utf8(column);
    return raw ? enumByName<E>(*raw).value_or(fallback) : fallback;
}

// Prints an empty optional as the word null, so it can be told from a stored 0.
QString recordText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : u"null"_s;
}

} // namespace

// The fallbacks agree with the member initializers of Room, so a row of NULLs reads like a
// default-constructed Room.
Room Room::fromMap(const SqlRow &row)
{
    Room r;
    r.roomId = row.text("room_id");
    r.name = row.text("name");
    r.ownerPeerId = row.text("owner_peer_id");
    // Epochs count from 1, so NULL must not read as 0.
    r.ownerEpoch = row.integer("owner_epoch", 1);
    r.createdAt = row.integer("created_at");
    r.latestSeq = row.integer("latest_seq");
    r.localRole = enumColumn(row, "local_role", LocalRole::Member);
    r.ownerIp = row.optionalText("owner_ip");
    r.ownerPort = row.optionalInteger("owner_port");
    // Keeps three states: NULL leaves ownerHttps empty, 0 gives false, and other numbers give
    // true. Assigning without the check would lose the difference between unknown and plain HTTP.
    if (const auto https = row.optionalInteger("owner_https"))
        r.ownerHttps = *https != 0;
    r.ownerAlias = row.optionalText("owner_alias");
    r.status = enumColumn(row, "status", RoomStatus::Active);
    r.unreadCount = row.integer("unread_count");
    return r;
}

QString Room::toString() const
{
    // ownerHttps is tested before it is dereferenced, since reading an empty optional is undefined
    // behaviour.
    return u"Room(roomId: "_s + roomId + u", name: "_s + name + u", ownerPeerId: "_s + ownerPeerId
        + u", ownerEpoch: "_s + QString::number(ownerEpoch) + u", createdAt: "_s
        + QString::number(createdAt) + u", latestSeq: "_s + QString::number(latestSeq)
        + u", localRole: "_s + enumName(localRole) + u", ownerIp: "_s + recordText(ownerIp)
        + u", ownerPort: "_s + recordText(ownerPort) + u", ownerHttps: "_s
        + (ownerHttps ? recordText(*ownerHttps) : u"null"_s) + u", ownerAlias: "_s
        + recordText(ownerAlias) + u", status: "_s + enumName(status) + u", unreadCount: "_s
        + QString::number(unreadCount) + u")"_s;
}

// last_seen_at is written for new members but has no field here, so readers of this struct do not
// see it.
RoomMember RoomMember::fromMap(const SqlRow &row)
{
    RoomMember m;
    m.roomId = row.sharedText("room_id");
    m.peerId = row.text("peer_id");
    m.alias = row.text("alias");
    m.memberRole = enumColumn(row, "member_role", MemberRole::Member);
    m.joinedAt = row.integer("joined_at");
    m.memberStatus = enumColumn(row, "member_status", MemberStatus::Offline);
    return m;
}

QString RoomMember::toString() const
{
    return u"RoomMember(roomId: "_s + roomId + u", peerId: "_s + peerId + u", alias: "_s + alias
        + u", memberRole: "_s + enumName(memberRole) + u", joinedAt: "_s + QString::number(joinedAt)
        + u", memberStatus: "_s + enumName(memberStatus) + u")"_s;
}

// committed_at is not carried over; whether a message is committed shows in sendState.
RoomMessage RoomMessage::fromMap(const SqlRow &row)
{
    RoomMessage m;
    m.roomId = row.sharedText("room_id");
    m.messageId = row.text("message_id");
    // The sign is kept as stored: a negative number marks a provisional row, so callers must not
    // treat it as a position among numbered ones.
    m.roomSeq = row.integer("room_seq");
    m.senderPeerId = row.sharedText("sender_peer_id");
    m.clientCreatedAt = row.integer("client_created_at");
    m.kind = enumColumn(row, "kind", MessageKind::Text);
    m.body = row.text("body");
    m.sendState = enumColumn(row, "send_state", MessageSendState::Committed);
    return m;
}

// Includes the whole body, so the result grows with the message.
QString RoomMessage::toString() const
{
    return u"RoomMessage(roomId: "_s + roomId + u", messageId: "_s + messageId + u", roomSeq: "_s
        + QString::number(roomSeq) + u", senderPeerId: "_s + senderPeerId + u", clientCreatedAt: "_s
        + QString::number(clientCreatedAt) + u", kind: "_s + enumName(kind) + u", body: "_s + body
        + u", sendState: "_s + enumName(sendState) + u")"_s;
}

// Both paths and the duration stay empty on NULL, so a missing local file differs from an empty
// path.
RoomAttachment RoomAttachment::fromMap(const SqlRow &row)
{
    RoomAttachment a;
    a.roomId = row.sharedText("room_id");
    a.attachmentId = row.text("attachment_id");
    a.messageId = row.text("message_id");
    a.fileName = row.text("file_name");
    // Matches the type insertMap() writes when the caller gives none.
    a.mime = row.text("mime", u"application/octet-stream"_s);
    a.size = row.integer("size");
    a.sha256 = row.text("sha256");
    a.ownerCachePath = row.optionalText("owner_cache_path");
    a.localPath = row.optionalText("local_path");
    // An unknown state reads as Pending, the state a new attachment row starts with.
    a.transferState = enumColumn(row, "transfer_state", AttachmentTransferState::Pending);
    a.durationMs = row.optionalInteger("duration_ms");
    return a;
}

QString RoomAttachment::toString() const
{
    return u"RoomAttachment(roomId: "_s + roomId + u", attachmentId: "_s + attachmentId
        + u", messageId: "_s + messageId + u", fileName: "_s + fileName + u", mime: "_s + mime
        + u", size: "_s + QString::number(size) + u", sha256: "_s + sha256 + u", ownerCachePath: "_s
        + recordText(ownerCachePath) + u", localPath: "_s + recordText(localPath) + u", transferState: "_s
        + enumName(transferState) + u", durationMs: "_s + recordText(durationMs) + u")"_s;
}

// Takes only the number. The owner epoch and last event id stored beside it are not carried, so a
// caller that compares epochs needs them from elsewhere.
RoomCursor RoomCursor::fromMap(const SqlRow &row)
{
    return RoomCursor{row.integer("last_room_seq")};
}

QString RoomCursor::toString() const
{
    return u"RoomCursor(lastRoomSeq: "_s + QString::number(lastRoomSeq) + u")"_s;
}

// Nests the room's own text, so a field added to Room::toString() shows up here too.
QString RoomWithOwnerStatus::toString() const
{
    return u"RoomWithOwnerStatus(room: "_s + room.toString() + u", ownerOnline: "_s
        + recordText(ownerOnline) + u", memberCount: "_s
        + QString::number(memberCount) + u")"_s;
}

// Prints the same three fields that the defaulted equality compares, so two unequal events differ
// in a printed field.
QString RoomMemberEvent::toString() const
{
    return u"RoomMemberEvent(roomId: "_s + roomId + u", peerId: "_s + peerId + u", alias: "_s
        + alias + u")"_s;
}

} // namespace varnesk
