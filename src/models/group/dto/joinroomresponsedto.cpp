/*
 * Converts the answer to a join request to text, JSON and a hash by handing the room and each
 * member to their own methods, and reads it back the same way.
 */
#include "models/group/dto/joinroomresponsedto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

QString JoinRoomResponseDto::toString() const
{
    return u"JoinRoomResponseDto(room: "_s + room.toString() + u", members: "_s
        + recordText(members) + u", latestSeq: "_s + QString::number(latestSeq)
        + u", membershipCredential: "_s + membershipCredential + u')';
}

Json JoinRoomResponseDto::toJson() const
{
    Json json = Json::object();
    json["room"] = room.toJson();
    json["members"] = toJsonList(members);
    json["latestSeq"] = latestSeq;
    json["membershipCredential"] = varnesk::toJson(membershipCredential);
    return json;
}

JoinRoomResponseDto JoinRoomResponseDto::fromJson(const Json &json)
{
    const DtoReader r(json, u"JoinRoomResponseDto");
    // The list is required, so missing or null members fail while an empty list passes. A bad room
    // or member throws from its own fromJson().
    return {r.record<RoomDto>("room"), r.list<RoomMemberDto>("members"), r.integer("latestSeq"),
            r.text("membershipCredential")};
}

size_t qHash(const JoinRoomResponseDto &dto, size_t seed) noexcept
{
    return qHashMulti(seed, dto.room, dto.members, dto.latestSeq, dto.membershipCredential);
}

} // namespace varnesk
