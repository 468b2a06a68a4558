/*
 * Converts an attachment record to readable text, to JSON and back, and to a hash. toJson and
 * fromJson share the same six keys, so a key renamed in one has to be renamed in the other.
 */
#include "models/group/dto/roomattachmentdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString RoomAttachmentDto::toString() const
{
    return u"RoomAttachmentDto(attachmentId: "_s + attachmentId + u", fileName: "_s + fileName
        + u", mime: "_s + mime + u", size: "_s + QString::number(size) + u", sha256: "_s + sha256
        + u", durationMs: "_s + recordText(durationMs) + u')';
}

Json RoomAttachmentDto::toJson() const
{
    Json json = Json::object();
    json["attachmentId"] = varnesk::toJson(attachmentId);
    json["fileName"] = varnesk::toJson(fileName);
    json["mime"] = varnesk::toJson(mime);
    json["size"] = size;
    json["sha256"] = varnesk::toJson(sha256);
    // An absent duration is written as an explicit null, so the key is in the object either way.
    json["durationMs"] = durationMs ? Json(*durationMs) : Json(nullptr);
    return json;
}

RoomAttachmentDto RoomAttachmentDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"RoomAttachmentDto");
    // The values fill the struct by position and must stay in the order in which its fields are
    // declared.
    return {r.text("attachmentId"), r.text("fileName"), r.text("mime"), r.integer("size"),
            r.text("sha256"),       r.optionalInteger("durationMs")};
}

size_t qHash(const RoomAttachmentDto &dto, size_t seed) noexcept
{
    // The presence flag keeps an absent duration apart from a real 0, since value_or gives 0 for
    // both.
    return qHashMulti(seed, dto.attachmentId, dto.fileName, dto.mime, dto.size, dto.sha256,
                      dto.durationMs.has_value(), dto.durationMs.value_or(0));
}

} // namespace varnesk
