/*
 * Converts the capabilities record to text, JSON and a hash, and reads it back through DtoReader
 * with its lenient rules.
 */
#include "models/group/dto/capabilitiesdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString CapabilitiesDto::toString() const
{
    return u"CapabilitiesDto(groupProtocolVersion: "_s + QString::number(groupProtocolVersion)
        + u", supportsRooms: "_s + (supportsRooms ? u"true"_s : u"false"_s) + u')';
}

Json CapabilitiesDto::toJson() const
{
    Json json = Json::object();
    json["groupProtocolVersion"] = groupProtocolVersion;
    json["supportsRooms"] = supportsRooms;
    return json;
}

CapabilitiesDto CapabilitiesDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"CapabilitiesDto");
    // The values follow the order of the fields. A version of 2.5 reads as 3, and a flag of 1
    // reads as true.
    return {r.integer("groupProtocolVersion"), r.flag("supportsRooms")};
}

size_t qHash(const CapabilitiesDto &dto, size_t seed) noexcept
{
    return qHashMulti(seed, dto.groupProtocolVersion, dto.supportsRooms);
}

} // namespace varnesk
