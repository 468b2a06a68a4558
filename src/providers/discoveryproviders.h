#pragma once

#include "core/discovery/discoveryservice.h"
#include "framework/provider/asyncprovider.h"
#include "models/device.h"

#include <array>
#include <chrono>
#include <memory>

namespace varnesk {

// How often discovery acts; tests shorten the intervals instead of waiting them out.
struct DiscoveryPace
{
    DiscoveryTimings timings;
    std::array<std::chrono::milliseconds, 3> burstWaits = MulticastDiscoveryOptions().burstWaits;
};

extern const Provider<DiscoveryPace> discoveryPaceProvider;

// Runs discovery for the current settings, identity, device information and server: every
// change of one of them replaces the running configuration by a new one with an empty table.
// Idle (not started, no peers) while the device information or the server is loading.
class DiscoveryServiceNotifier : public AsyncNotifier<DiscoveryState>
{
public:
    ~DiscoveryServiceNotifier() override;
    QCoro::Task<DiscoveryState> build(Ref ref) override;

    // Announces, then probes the subnets of up to three local addresses of the network state
    // with the settings' port and scheme, unless a peer turned up meanwhile (forceLegacy always
    // probes). Returns at once while discovery has no value.
    QCoro::Task<void> scan(bool forceLegacy = false);

    // The running configuration; null while idle.
    DiscoveryService *service() const { return m_service.get(); }

private:
    void stopService();
    void deliver(const Device &device);
    ScanTarget currentTarget() const;

    std::unique_ptr<DiscoveryService> m_service;
    // Kept across rebuilds, so a scan under way is not started twice by the next configuration.
    std::shared_ptr<SubnetScanner> m_scanner = std::make_shared<SubnetScanner>();
    std::chrono::milliseconds m_settle = DiscoveryTimings().scanSettle;
};

extern const AsyncNotifierProvider<DiscoveryServiceNotifier> discoveryServiceProvider;

// The peers found, online ones first, then by lower-case alias; loading while discovery
// (re)builds.
extern const Provider<AsyncValue<QList<Device>>> nearbyDevicesProvider;

} // namespace varnesk
