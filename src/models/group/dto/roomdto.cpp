/*
 * Turns a room record into text, JSON and a hash, and reads it back from JSON through DtoReader.
 * The same six fields appear in each of these, so a new field has to be added to them as well as
 * to the struct.
 */
#include "models/group/dto/roomdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString RoomDto::toString() const
{
    return u"RoomDto(roomId: "_s + roomId + u", name: "_s + name + u", ownerPeerId: "_s
        + ownerPeerId + u", ownerEpoch: "_s + QString::number(ownerEpoch) + u", createdAt: "_s
        + QString::number(createdAt) + u", latestSeq: "_s + QString::number(latestSeq) + u')';
}

Json RoomDto::toJson() const
{
    Json json = Json::object();
    json["roomId"] = varnesk::toJson(roomId);
    json["name"] = varnesk::toJson(name);
    json["ownerPeerId"] = varnesk::toJson(ownerPeerId);
    // The integers go out as JSON numbers, and fromJson reads them back with integer().
    json["ownerEpoch"] = ownerEpoch;
    json["createdAt"] = createdAt;
    json["latestSeq"] = latestSeq;
    return json;
}

RoomDto RoomDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"RoomDto");
    // Filled by position: swapping two of the integers would still compile and would silently mix
    // up the fields.
    return {r.text("roomId"),        r.text("name"),         r.text("ownerPeerId"),
            r.integer("ownerEpoch"), r.integer("createdAt"), r.integer("latestSeq")};
}

size_t qHash(const RoomDto &dto, size_t seed) noexcept
{
    return qHashMulti(seed, dto.roomId, dto.name, dto.ownerPeerId, dto.ownerEpoch, dto.createdAt,
                      dto.latestSeq);
}

} // namespace varnesk
