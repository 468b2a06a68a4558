/*
 * Converts store rows into the states the room views show, without keeping anything between calls.
 * Ownership and authorship both come from comparing a stored peer id with localPeerId through
 * sameFingerprint. A room's presence joins the store's report with the live owner connection,
 * while a timeline joins messages, members and attachments by id in memory.
 */
#include "providers/roomstaterows.h"

#include "core/group/groupmemberservice.h"
#include "core/security/securitycontext.h"

#include <QHash>

namespace varnesk {

bool roomOwnerOnline(bool storeOwnerOnline, bool isOwner, bool ownerConnectionOpen)
{
    if (!storeOwnerOnline)
        return false;
    // A room this device owns has no owner connection to look for: roomStateWithPresence passes
    // false for it, so isOwner alone has to be enough.
    return isOwner || ownerConnectionOpen;
}

RoomState roomStateFromRow(const Room &room, const QString &localPeerId, qint64 memberCount, bool ownerOnline)
{
    RoomState state;
    state.roomId = room.roomId;
    state.name = room.name;
    state.ownerPeerId = room.ownerPeerId;
    // RoomStateList sorts by this flag as well, so a different result here also moves the room in
    // the list.
    state.isOwner = sameFingerprint(room.ownerPeerId, localPeerId);
    state.ownerOnline = ownerOnline;
    state.unreadCount = room.unreadCount;
    state.memberCount = memberCount;
    state.ownerIp = room.ownerIp;
    state.ownerPort = room.ownerPort;
    state.ownerHttps = room.ownerHttps;
    state.ownerAlias = room.ownerAlias;
    return state;
}

RoomState roomStateWithPresence(const RoomWithOwnerStatus &row, const QString &localPeerId,
                                const GroupMemberService *members)
{
    const bool isOwner = sameFingerprint(row.room.ownerPeerId, localPeerId);
    // The order of the tests matters: an owned room skips the lookup, and the service is asked for
    // a connection after the null and disposed checks have passed.
    const bool connected = !isOwner && members && !members->disposed()
        && members->hasActiveOwnerConnection(row.room.ownerPeerId);
    return roomStateFromRow(row.room, localPeerId, row.memberCount, roomOwnerOnline(row.ownerOnline, isOwner, connected));
}

RoomAttachmentState roomAttachmentStateFromRow(const RoomAttachment &row)
{
    // The values are matched by position, so a change to the field order of RoomAttachmentState
    // must be repeated here.
    return RoomAttachmentState{row.attachmentId, row.fileName,    row.size, row.localPath,
                               row.transferState, row.durationMs, row.mime};
}

RoomMessageState roomMessageStateFromRow(const RoomMessage &row, QList<RoomAttachmentState> attachments,
                                         const QString &localPeerId, QString senderAlias)
{
    RoomMessageState state;
    state.messageId = row.messageId;
    state.senderAlias = std::move(senderAlias);
    state.body = row.body;
    state.clientCreatedAt = row.clientCreatedAt;
    state.isMine = sameFingerprint(row.senderPeerId, localPeerId);
    state.sendState = row.sendState;
    state.attachments = std::move(attachments);
    return state;
}

QList<RoomMessageState> timelineStates(const RoomTimeline &timeline, const QString &localPeerId)
{
    // Both lookups are filled once, so each message costs two hash reads instead of a scan of all
    // members and attachments. If a peer id came twice, the later alias would win.
    QHash<QString, QString> aliases;
    for (const RoomMember &member : timeline.members)
        aliases.insert(member.peerId, member.alias);
    QHash<QString, QList<RoomAttachmentState>> attachments;
    // Appending in row order keeps the store's attachment order within each message.
    for (const RoomAttachment &row : timeline.attachments)
        attachments[row.messageId].append(roomAttachmentStateFromRow(row));
    QList<RoomMessageState> states;
    states.reserve(timeline.messages.size());
    // value() gives an empty list or alias for an unknown key and, unlike operator[], adds no
    // entry.
    for (const RoomMessage &message : timeline.messages)
        states.append(roomMessageStateFromRow(message, attachments.value(message.messageId), localPeerId,
                                              aliases.value(message.senderPeerId)));
    return states;
}

} // namespace varnesk
