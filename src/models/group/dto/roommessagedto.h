#pragma once

#include "models/group/dto/roomattachmentdto.h"
#include "models/group/dto/roomenums.h"

namespace varnesk {

// One message, as its author sends it and as a messageCreated event carries it.
struct RoomMessageDto
{
    QString roomId;
    QString messageId;
    QString senderPeerId;
    qint64 clientCreatedAt = 0;
    RoomMessageKind kind = RoomMessageKind::text;
    QString text;
    QList<RoomAttachmentDto> attachments;

    bool operator==(const RoomMessageDto &) const = default;
    QString toString() const;
    Json toJson() const;
    // A missing or null attachment list reads as empty.
    static RoomMessageDto fromJson(const Json &json);
};

size_t qHash(const RoomMessageDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
