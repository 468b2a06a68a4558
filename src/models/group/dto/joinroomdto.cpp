/*
 * Converts the join request record to text, JSON and a hash, and reads it back through DtoReader.
 */
#include "models/group/dto/joinroomdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString JoinRoomDto::toString() const
{
    return u"JoinRoomDto(roomId: "_s + roomId + u", peerId: "_s + peerId + u", alias: "_s + alias
        + u')';
}

Json JoinRoomDto::toJson() const
{
    Json json = Json::object();
    json["roomId"] = varnesk::toJson(roomId);
    json["peerId"] = varnesk::toJson(peerId);
    json["alias"] = varnesk::toJson(alias);
    return json;
}

JoinRoomDto JoinRoomDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"JoinRoomDto");
    // Three texts in a row: a swapped pair would still compile, so keep them in field order. A
    // number is taken as its text.
    return {r.text("roomId"), r.text("peerId"), r.text("alias")};
}

size_t qHash(const JoinRoomDto &dto, size_t seed) noexcept
{
    return qHashMulti(seed, dto.roomId, dto.peerId, dto.alias);
}

} // namespace varnesk
