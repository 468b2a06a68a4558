/*
 * Converts a room member to text, JSON and a hash, and back from JSON. Role and status are names
 * in the text and the JSON but integers in the hash, which never leaves the process.
 */
#include "models/group/dto/roommemberdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString RoomMemberDto::toString() const
{
    return u"RoomMemberDto(peerId: "_s + peerId + u", alias: "_s + alias + u", role: "_s
        + enumName(role) + u", joinedAt: "_s + QString::number(joinedAt) + u", status: "_s
        + enumName(status) + u')';
}

Json RoomMemberDto::toJson() const
{
    Json json = Json::object();
    json["peerId"] = varnesk::toJson(peerId);
    json["alias"] = varnesk::toJson(alias);
    // The name is copied into a std::string because enumNameView gives only a view.
    json["role"] = std::string(enumNameView(role));
    json["joinedAt"] = joinedAt;
    json["status"] = std::string(enumNameView(status));
    return json;
}

RoomMemberDto RoomMemberDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"RoomMemberDto");
    // Positional again: role comes before joinedAt and status after it, as in the struct.
    return {r.text("peerId"), r.text("alias"), r.enumValue<RoomMemberRole>("role"),
            r.integer("joinedAt"), r.enumValue<RoomMemberStatus>("status")};
}

size_t qHash(const RoomMemberDto &dto, size_t seed) noexcept
{
    return qHashMulti(seed, dto.peerId, dto.alias, int(dto.role), dto.joinedAt, int(dto.status));
}

} // namespace varnesk
