#pragma once

#include "core/network/networkinterfaces.h"
#include "framework/provider/asyncprovider.h"
#include "models/device.h"
#include "models/state/networkstate.h"

#include <QMetaObject>

#include <memory>

namespace varnesk {

// Where interfaces come from: the platform's; tests override it with a fixed list.
extern const Provider<InterfaceLister> interfaceListerProvider;
// What tells of connectivity changes: the platform's; tests override it with a plain watcher.
extern const Provider<std::shared_ptr<ConnectivityWatcher>> connectivityWatcherProvider;

// Keeps this device's ranked addresses, fetched again on every connectivity change.
class NetworkStateNotifier : public AsyncNotifier<NetworkState>
{
public:
    ~NetworkStateNotifier() override;
    QCoro::Task<NetworkState> build(Ref ref) override;
    QCoro::Task<void> refresh();

private:
    QCoro::Task<NetworkState> fetch(Ref ref);
    void unsubscribe();

    QMetaObject::Connection m_subscription;
};

extern const AsyncNotifierProvider<NetworkStateNotifier> networkStateProvider;

// Device type desktop and the platform's name as model.
QCoro::Task<DeviceInfoResult> getDeviceInfo();
extern const FutureProvider<DeviceInfoResult> deviceInfoProvider;

} // namespace varnesk
