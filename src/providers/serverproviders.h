#pragma once

#include "framework/provider/asyncprovider.h"
#include "models/device.h"
#include "models/state/serverstate.h"

#include <QHostAddress>

#include <memory>
#include <optional>

namespace varnesk {

struct StoredSecurityContext;

// Where the LAN server listens: every IPv4 address; tests override it with 127.0.0.1.
extern const Provider<QHostAddress> serverBindAddressProvider;

// Runs the one LAN server; rebuilt when the alias, device model or type, HTTPS flag or port
// setting, the identity or the device information changes. Absent while the device
// information has no value.
class ServerLifecycleNotifier : public AsyncNotifier<std::optional<ServerState>>
{
public:
    ~ServerLifecycleNotifier() override;
    QCoro::Task<std::optional<ServerState>> build(Ref ref) override;

    // The ten ports from port on; the first free one gives the server. Raises the last
    // socket error when all are taken, any other error at once.
    static std::unique_ptr<SimpleServer> bindAvailableServer(const QHostAddress &address, bool https,
                                                             qint64 port,
                                                             const StoredSecurityContext &identity);

private:
    void closeHeldServer();

    std::unique_ptr<SimpleServer> m_server;
    quint64 m_generation = 0;
};

extern const AsyncNotifierProvider<ServerLifecycleNotifier> serverLifecycleProvider;

// This device as a peer would see it; loading until the network state and the device
// information have values.
extern const Provider<AsyncValue<Device>> localDeviceProvider;

} // namespace varnesk
