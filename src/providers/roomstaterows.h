#pragma once

#include "db/roomrows.h"
#include "models/group/state/roomstate.h"

namespace varnesk {

class GroupMemberService;

// The room view states made from store rows.

// ownerOnline false when the store reports the owner offline; otherwise true in a room this
// device owns, else whether an owner connection is open.
bool roomOwnerOnline(bool storeOwnerOnline, bool isOwner, bool ownerConnectionOpen);

RoomState roomStateFromRow(const Room &room, const QString &localPeerId, qint64 memberCount, bool ownerOnline);
// A room of the rooms list with its owner's presence; without a live member service no owner
// connection counts as open.
RoomState roomStateWithPresence(const RoomWithOwnerStatus &row, const QString &localPeerId,
                                const GroupMemberService *members);
RoomAttachmentState roomAttachmentStateFromRow(const RoomAttachment &row);
RoomMessageState roomMessageStateFromRow(const RoomMessage &row, QList<RoomAttachmentState> attachments,
                                         const QString &localPeerId, QString senderAlias);

// A room's timeline in the store's order: each message with its attachments in the order the
// store gives them and its sender's alias (removed members included; empty without a row).
QList<RoomMessageState> timelineStates(const RoomTimeline &timeline, const QString &localPeerId);

} // namespace varnesk
