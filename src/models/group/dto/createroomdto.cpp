/*
 * Converts the room creation record to text, JSON and a hash, and reads it back through DtoReader.
 */
#include "models/group/dto/createroomdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString CreateRoomDto::toString() const
{
    return u"CreateRoomDto(name: "_s + name + u", ownerPeerId: "_s + ownerPeerId
        + u", ownerAlias: "_s + ownerAlias + u')';
}

Json CreateRoomDto::toJson() const
{
    Json json = Json::object();
    json["name"] = varnesk::toJson(name);
    json["ownerPeerId"] = varnesk::toJson(ownerPeerId);
    json["ownerAlias"] = varnesk::toJson(ownerAlias);
    return json;
}

CreateRoomDto CreateRoomDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"CreateRoomDto");
    // The values fill the fields by position, so this order must match the struct. Each key is
    // required, but an empty text passes.
    return {r.text("name"), r.text("ownerPeerId"), r.text("ownerAlias")};
}

size_t qHash(const CreateRoomDto &dto, size_t seed) noexcept
{
    return qHashMulti(seed, dto.name, dto.ownerPeerId, dto.ownerAlias);
}

} // namespace varnesk
