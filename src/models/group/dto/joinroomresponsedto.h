/*
 * Combines a room, its members, a sequence number and a credential into one value that compares,
 * hashes and converts to and from JSON as a whole.
 */
#pragma once

#include "models/group/dto/roomdto.h"
#include "models/group/dto/roommemberdto.h"

namespace varnesk {

struct JoinRoomResponseDto
{
    RoomDto room;
    QList<RoomMemberDto> members;
    qint64 latestSeq = 0;
    QString membershipCredential;

    bool operator==(const JoinRoomResponseDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static JoinRoomResponseDto fromJson(const Json &json);
};

size_t qHash(const JoinRoomResponseDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
