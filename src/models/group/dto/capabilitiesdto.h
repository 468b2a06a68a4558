/*
 * A plain value of a protocol version and a rooms flag, with equality, a hash and JSON in both
 * directions.
 */
#pragma once

#include "models/group/dto/dtoreader.h"

namespace varnesk {

struct CapabilitiesDto
{
    qint64 groupProtocolVersion = 0;
    bool supportsRooms = false;

    bool operator==(const CapabilitiesDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static CapabilitiesDto fromJson(const Json &json);
};

size_t qHash(const CapabilitiesDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
