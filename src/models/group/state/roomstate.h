#pragma once

#include "models/group/state/roomdeliverystates.h"

#include <QList>
#include <QString>

#include <optional>

namespace varnesk {

// One room as the screens see it. A change of the store rebuilds only the rooms it names.
struct RoomState
{
    QString roomId;
    QString name; // empty when the store has none
    QString ownerPeerId;
    bool isOwner = false;
    bool ownerOnline = false;
    qint64 unreadCount = 0;
    qint64 memberCount = 0; // members not removed
    // The owner endpoint last stored for the room.
    std::optional<QString> ownerIp;
    std::optional<qint64> ownerPort;
    std::optional<bool> ownerHttps;
    std::optional<QString> ownerAlias;

    bool operator==(const RoomState &) const = default;
    QString toString() const;
};

struct RoomAttachmentState
{
    QString attachmentId;
    QString fileName;
    qint64 size = 0;
    std::optional<QString> localPath;
    AttachmentTransferState transferState = AttachmentTransferState::Pending;
    std::optional<qint64> durationMs;
    QString mime;

    bool operator==(const RoomAttachmentState &) const = default;
    QString toString() const;
};

// One message of a room's timeline.
struct RoomMessageState
{
    QString messageId;
    QString senderAlias; // empty when the sender has no member row
    QString body;
    qint64 clientCreatedAt = 0; // ms since the epoch
    bool isMine = false;
    MessageSendState sendState = MessageSendState::Committed;
    QList<RoomAttachmentState> attachments;

    bool operator==(const RoomMessageState &) const = default;
    QString toString() const;
};

// The key of the attachment progress families: one attachment of one room.
struct AttachmentProgressKey
{
    QString attachmentId;
    QString roomId;

    bool operator==(const AttachmentProgressKey &) const = default;
    bool operator<(const AttachmentProgressKey &other) const
    {
        return attachmentId != other.attachmentId ? attachmentId < other.attachmentId : roomId < other.roomId;
    }
    QString toString() const;
};

} // namespace varnesk
