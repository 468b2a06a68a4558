#include "platform/notificationbackend.h"

namespace varnesk {

namespace {

// The toast library is not part of this build: notifications report themselves unavailable.
class UnavailableNotificationBackend : public INotificationBackend
{
public:
    QCoro::Task<bool> initialize() override { co_return false; }
    QCoro::Task<void> show(quint32, QString, QString, QString) override { co_return; }
};

} // namespace

std::unique_ptr<INotificationBackend> createNotificationBackend()
{
    return std::make_unique<UnavailableNotificationBackend>();
}

} // namespace varnesk
