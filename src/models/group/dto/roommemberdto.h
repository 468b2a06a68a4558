/*
 * Declares a member as a plain value that takes its role and status from the shared room
 * enumerations.
 */
#pragma once

#include "models/group/dto/dtoreader.h"
#include "models/group/dto/roomenums.h"

namespace varnesk {

// One member of a room.
struct RoomMemberDto
{
    QString peerId;
    QString alias;
    // A default-built record is an ordinary member, offline and with joinedAt 0; fromJson supplies
    // a value for each of these fields.
    RoomMemberRole role = RoomMemberRole::member;
    qint64 joinedAt = 0;
    RoomMemberStatus status = RoomMemberStatus::offline;

    bool operator==(const RoomMemberDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static RoomMemberDto fromJson(const Json &json);
};

size_t qHash(const RoomMemberDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
