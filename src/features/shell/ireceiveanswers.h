#pragma once

#include "core/receive/receivecontroller.h"
#include "core/receive/receivesessionstate.h"

#include <optional>

namespace varnesk {

// The receive side as an offer's dialog sees it: which session waits now, and where the answer
// goes.
class IReceiveAnswers
{
public:
    virtual ~IReceiveAnswers() = default;
    // The session the incoming request holds now.
    virtual std::optional<ReceiveSessionState> currentSession() = 0;
    // Hands the answer to the receive controller (absent: declined).
    virtual void respond(ReceiveController::Answer answer) = 0;
};

} // namespace varnesk
