#include "features/alerts/alertcontrollers.h"

#include "features/alerts/messagealertcontroller.h"
#include "features/alerts/roommemberalertcontroller.h"
#include "features/alerts/scaffoldmessenger.h"
#include "framework/provider/providercontainer.h"
#include "widgets/toastcenter.h"

namespace varnesk {

void startAlertControllers(ProviderContainer &scope, QObject *root)
{
    scope.set(scaffoldMessengerKey, QPointer<ToastCenter>(ToastCenter::of(root)));
    // A failed build is logged by the listen; the application runs on without that alert.
    scope.listen<std::monostate>(messageAlertControllerProvider, root, [](const auto &, const auto &) {});
    scope.listen<std::monostate>(roomMemberAlertControllerProvider, root, [](const auto &, const auto &) {});
}

} // namespace varnesk
