/*
 * Holds a room as a plain value whose equality, hash and JSON form cover the same fields.
 */
#pragma once

#include "models/group/dto/dtoreader.h"

namespace varnesk {

// One room as its owner describes it.
struct RoomDto
{
    QString roomId;
    QString name;
    QString ownerPeerId;
    // The integers start at 0 so that a default-built record has defined values.
    qint64 ownerEpoch = 0;
    qint64 createdAt = 0;
    qint64 latestSeq = 0;

    bool operator==(const RoomDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static RoomDto fromJson(const Json &json);
};

size_t qHash(const RoomDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
