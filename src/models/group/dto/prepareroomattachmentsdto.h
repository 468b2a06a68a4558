#pragma once

#include "models/group/dto/roomattachmentdto.h"

namespace varnesk {

// Announces a message with files before the files are uploaded. It has no kind: the message
// is mixed when the text is not empty and files otherwise.
struct PrepareRoomAttachmentsDto
{
    QString roomId;
    QString messageId;
    QString senderPeerId;
    qint64 clientCreatedAt = 0;
    QString text;
    QList<RoomAttachmentDto> attachments;

    bool operator==(const PrepareRoomAttachmentsDto &) const = default;
    QString toString() const;
    Json toJson() const;
    // Unlike a message, the attachment list is required.
    static PrepareRoomAttachmentsDto fromJson(const Json &json);
};

size_t qHash(const PrepareRoomAttachmentsDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
