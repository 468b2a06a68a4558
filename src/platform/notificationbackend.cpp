/*
 * Defines the backend interface's virtual destructor out of line, once.
 */
#include "platform/notificationbackend.h"

namespace varnesk {

INotificationBackend::~INotificationBackend() = default;

} // namespace varnesk
