#pragma once

#include "core/receive/receivecontroller.h"
#include "framework/provider/provider.h"

#include <memory>
#include <optional>

namespace varnesk {

// The controller's time limits; tests shorten them.
extern const Provider<ReceiveController::Limits> receiveLimitsProvider;
// The one receive controller, made on first read and never rebuilt.
extern const Provider<std::shared_ptr<ReceiveController>> receiveControllerProvider;
// The session the user is to see: the waiting one when asked, the ended one, or absent.
extern const StateProvider<std::optional<ReceiveSessionState>> incomingRequestProvider;

} // namespace varnesk
