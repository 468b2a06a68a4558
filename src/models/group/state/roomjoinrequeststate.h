#pragma once

#include "framework/json.h"

#include <QString>

#include <optional>

namespace varnesk {

// One join request waiting for the owner's decision.
struct RoomJoinRequestState
{
    QString requestId;
    QString roomId;
    QString roomName;
    QString peerId;
    QString alias;
    std::optional<QString> remoteAddress;

    bool operator==(const RoomJoinRequestState &) const = default;
    QString toString() const;
};

enum class RoomJoinDecision { approved, declined, busy, timedOut };

template<>
struct EnumNames<RoomJoinDecision>
{
    static constexpr std::array<std::string_view, 4> names{"approved", "declined", "busy", "timedOut"};
};

// "RoomJoinDecision." followed by the value's name.
QString toString(RoomJoinDecision decision);

} // namespace varnesk
