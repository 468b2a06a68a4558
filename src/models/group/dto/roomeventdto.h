#pragma once

#include "models/group/dto/dtoreader.h"
#include "models/group/dto/roomenums.h"

namespace varnesk {

// One change in a room as its owner announces it. The payload is any JSON object, kept as it
// came; its shape depends on the type.
struct RoomEventDto
{
    QString eventId;
    QString roomId;
    QString ownerPeerId;
    qint64 ownerEpoch = 0;
    qint64 roomSeq = 0;
    RoomEventType type = RoomEventType::roomUpdated;
    Json payload = Json::object();

    bool operator==(const RoomEventDto &) const = default;
    QString toString() const;
    Json toJson() const;
    static RoomEventDto fromJson(const Json &json);
};

size_t qHash(const RoomEventDto &dto, size_t seed = 0) noexcept;

} // namespace varnesk
