#pragma once

#include "framework/provider/provider.h"

#include <memory>

namespace varnesk {

class LocalNotificationService;

// The one notification service of the run, over the platform's backend; disposing the provider
// disposes the service.
extern const Provider<std::shared_ptr<LocalNotificationService>> localNotificationServiceProvider;

} // namespace varnesk
