#pragma once

#include "framework/logger.h"

namespace varnesk {

// The one logger of the member side of rooms.
inline const Logger &memberLog()
{
    static const Logger logger("GroupMemberService");
    return logger;
}

} // namespace varnesk
