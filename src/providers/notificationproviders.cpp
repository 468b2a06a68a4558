/*
 * Makes the notification service over the platform's backend and disposes it together with its
 * provider.
 */
#include "providers/notificationproviders.h"

#include "platform/localnotificationservice.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const Provider<std::shared_ptr<LocalNotificationService>> localNotificationServiceProvider(
    u"localNotificationServiceProvider"_s, [](Ref ref) {
        auto service = std::make_shared<LocalNotificationService>(createNotificationBackend());
        // The hook holds the service weakly, so it does not prolong its life and does nothing once
        // it is gone.
        ref.onDispose([weak = std::weak_ptr(service)] {
            if (const auto alive = weak.lock())
                alive->dispose();
        });
        return service;
    });

} // namespace varnesk
