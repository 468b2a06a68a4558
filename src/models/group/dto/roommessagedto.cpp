/*
 * Converts a message together with its attachments to text, JSON and a hash, and back from JSON.
 * The nested list goes out through toJsonList and comes in through DtoReader::list, so the message
 * depends on the attachment record for its own form.
 */
#include "models/group/dto/roommessagedto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString RoomMessageDto::toString() const
{
    return u"RoomMessageDto(roomId: "_s + roomId + u", messageId: "_s + messageId
        + u", senderPeerId: "_s + senderPeerId + u", clientCreatedAt: "_s
        + QString::number(clientCreatedAt) + u", kind: "_s + enumName(kind) + u", text: "_s + text
        + u", attachments: "_s + recordText(attachments) + u')';
}

Json RoomMessageDto::toJson() const
{
    Json json = Json::object();
    json["roomId"] = varnesk::toJson(roomId);
    json["messageId"] = varnesk::toJson(messageId);
    json["senderPeerId"] = varnesk::toJson(senderPeerId);
    json["clientCreatedAt"] = clientCreatedAt;
    json["kind"] = std::string(enumNameView(kind));
    json["text"] = varnesk::toJson(text);
    // The key is written even when the message has no attachments.
    json["attachments"] = toJsonList(attachments);
    return json;
}

RoomMessageDto RoomMessageDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"RoomMessageDto");
    // The values follow the field order. The flag on the last one lets the attachment list be
    // missing or null; the other fields are read without such a flag.
    return {r.text("roomId"),
            r.text("messageId"),
            r.text("senderPeerId"),
            r.integer("clientCreatedAt"),
            r.enumValue<RoomMessageKind>("kind"),
            r.text("text"),
            r.list<RoomAttachmentDto>("attachments", true)};
}

size_t qHash(const RoomMessageDto &dto, size_t seed) noexcept
{
    // Hashing the list uses the attachment's own qHash for each element in turn, which fits the
    // order-sensitive comparison of two lists.
    return qHashMulti(seed, dto.roomId, dto.messageId, dto.senderPeerId, dto.clientCreatedAt,
                      int(dto.kind), dto.text, dto.attachments);
}

} // namespace varnesk
