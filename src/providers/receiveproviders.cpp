/*
 * Wires the receive controller to the providers through callbacks, so that it follows the current
 * settings and favourites without being rebuilt.
 */
#include "providers/receiveproviders.h"

#include "providers/lanserverinputs.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const Provider<ReceiveController::Limits> receiveLimitsProvider(
    u"receiveLimitsProvider"_s, [](Ref) { return ReceiveController::Limits{}; });

const StateProvider<std::optional<ReceiveSessionState>> incomingRequestProvider(
    u"incomingRequestProvider"_s, std::optional<ReceiveSessionState>());

const Provider<std::shared_ptr<ReceiveController>> receiveControllerProvider(
    u"receiveControllerProvider"_s, [](Ref ref) {
        ReceiveController::Environment env;
        // Read at the call: a changed setting counts from the controller's next question on, while
        // a watch would replace the controller and the session it holds.
        env.settings = [ref] { return ref.read(settingsProvider); };
        env.favorites = [ref] { return ref.read(favoritesProvider); };
        // A session published after the provider's end is dropped.
        env.publish = [ref](const std::optional<ReceiveSessionState> &session) {
            if (ref.mounted())
                ref.set(incomingRequestProvider, session);
        };
        return std::make_shared<ReceiveController>(std::move(env), ref.read(receiveLimitsProvider));
    });

} // namespace varnesk
