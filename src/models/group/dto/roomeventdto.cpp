/*
 * Carries a room event between its struct and JSON, and gives its text and hash. The fixed fields
 * are converted one by one, while the payload passes through whole, so its contents are not
 * checked against the event type here.
 */
#include "models/group/dto/roomeventdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString RoomEventDto::toString() const
{
    return u"RoomEventDto(eventId: "_s + eventId + u", roomId: "_s + roomId + u", ownerPeerId: "_s
        + ownerPeerId + u", ownerEpoch: "_s + QString::number(ownerEpoch) + u", roomSeq: "_s
        + QString::number(roomSeq) + u", type: "_s + enumName(type) + u", payload: "_s
        + recordText(payload) + u')';
}

Json RoomEventDto::toJson() const
{
    Json json = Json::object();
    json["eventId"] = varnesk::toJson(eventId);
    json["roomId"] = varnesk::toJson(roomId);
    json["ownerPeerId"] = varnesk::toJson(ownerPeerId);
    json["ownerEpoch"] = ownerEpoch;
    json["roomSeq"] = roomSeq;
    // Written as a name, not a number, so enumerators can be reordered without changing the JSON
    // as long as the names array moves with them.
    json["type"] = std::string(enumNameView(type));
    json["payload"] = payload;
    return json;
}

RoomEventDto RoomEventDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"RoomEventDto");
    // The order here is the order of the struct's fields.
    return {r.text("eventId"),        r.text("roomId"),  r.text("ownerPeerId"),
            r.integer("ownerEpoch"),  r.integer("roomSeq"), r.enumValue<RoomEventType>("type"),
            r.object("payload")};
}

size_t qHash(const RoomEventDto &dto, size_t seed) noexcept
{
    // The hash of the plain fields is the seed for hashing the payload, so the result depends on
    // both.
    return qHashJson(dto.payload,
                     qHashMulti(seed, dto.eventId, dto.roomId, dto.ownerPeerId, dto.ownerEpoch,
                                dto.roomSeq, int(dto.type)));
}

} // namespace varnesk
