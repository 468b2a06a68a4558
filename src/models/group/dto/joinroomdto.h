/*
 * A plain value of three texts that can be compared, hashed, printed and carried as JSON in both
 * directions.
 */
#pragma once

#include "models/group/dto/dtoreader.h"

namespace varnesk {

struct JoinRoomDto
{
    QString roomId;
    QString peerId;
    QString alias;

    bool operator==(const JoinRoomDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static JoinRoomDto fromJson(const Json &json);
};

size_t qHash(const JoinRoomDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
