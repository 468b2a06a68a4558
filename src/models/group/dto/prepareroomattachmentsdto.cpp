/*
 * Converts the announcement of a message with attachments to text, JSON and a hash, and reads it
 * back through DtoReader. Each attachment is handled by its own record's methods.
 */
#include "models/group/dto/prepareroomattachmentsdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString PrepareRoomAttachmentsDto::toString() const
{
    return u"PrepareRoomAttachmentsDto(roomId: "_s + roomId + u", messageId: "_s + messageId
        + u", senderPeerId: "_s + senderPeerId + u", clientCreatedAt: "_s
        + QString::number(clientCreatedAt) + u", text: "_s + text + u", attachments: "_s
        + recordText(attachments) + u')';
}

Json PrepareRoomAttachmentsDto::toJson() const
{
    Json json = Json::object();
    json["roomId"] = varnesk::toJson(roomId);
    json["messageId"] = varnesk::toJson(messageId);
    json["senderPeerId"] = varnesk::toJson(senderPeerId);
    json["clientCreatedAt"] = clientCreatedAt;
    json["text"] = varnesk::toJson(text);
    json["attachments"] = toJsonList(attachments);
    return json;
}

PrepareRoomAttachmentsDto PrepareRoomAttachmentsDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"PrepareRoomAttachmentsDto");
    // The text key is required even for a message of files only: an empty text passes, an absent
    // or null one fails.
    return {r.text("roomId"),
            r.text("messageId"),
            r.text("senderPeerId"),
            r.integer("clientCreatedAt"),
            r.text("text"),
            r.list<RoomAttachmentDto>("attachments")};
}

size_t qHash(const PrepareRoomAttachmentsDto &dto, size_t seed) noexcept
{
    // The hash takes in the fields that the defaulted equality compares; a field added to the
    // struct belongs here and in the two JSON methods too.
    return qHashMulti(seed, dto.roomId, dto.messageId, dto.senderPeerId, dto.clientCreatedAt,
                      dto.text, dto.attachments);
}

} // namespace varnesk
