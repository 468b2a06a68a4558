#pragma once

#include "core/discovery/discoveryhttpclient.h"
#include "core/discovery/discoverystate.h"
#include "core/discovery/multicastdiscoveryservice.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace varnesk {

struct DiscoveryTimings
{
    std::chrono::milliseconds announceInterval{30'000};
    std::chrono::milliseconds expiryInterval{10'000};
    // How long a scan waits after its burst for answers before it decides to probe.
    std::chrono::milliseconds scanSettle{1'000};
    // Each probe's limit for opening and for its answer; tests on a loaded machine widen it.
    std::chrono::milliseconds scanProbe{scanProbeTimeout};
};

// One discovery configuration: what to announce and with which identity, and the port and
// scheme the subnet scan probes (the settings', not the running server's).
struct DiscoveryServiceConfig
{
    MulticastDiscoveryOptions multicast;
    std::optional<StoredSecurityContext> securityContext;
    qint64 scanPort = 53317;
    bool scanHttps = true;
    DiscoveryTimings timings;
};

// What a scan probes with, read once its burst is over.
struct ScanTarget
{
    QStringList localIps;
    qint64 port = 53317;
    bool https = true;
    std::optional<StoredSecurityContext> securityContext;
};

// The parts of one scan. Each is asked at the moment it matters, so a scan that outlives the
// configuration that started it follows whichever one is current.
struct ScanSteps
{
    // Empty when there is nothing to announce.
    std::function<QCoro::Task<void>()> announce;
    std::function<ScanTarget()> target;
    std::function<bool()> peersKnown;
    std::function<void(const Device &)> deliver;
    std::chrono::milliseconds settle{1'000};
    std::chrono::milliseconds probeTimeout{scanProbeTimeout};
};

// Announces, then probes the subnets of up to three local addresses unless a peer turned up
// within the settle time (forceLegacy always probes). A failed subnet scan reaches the caller.
QCoro::Task<void> runDiscoveryScan(ScanSteps steps, std::shared_ptr<SubnetScanner> scanner, bool forceLegacy);

// Runs peer discovery for one configuration: the multicast listener feeding the peer table, a
// burst at start and on every announce tick, expiry on every expiry tick, and scans on demand.
// A new configuration is a new instance; dispose() stops this one (a running scan ends in it
// unseen).
class DiscoveryService : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using LocalIps = std::function<QStringList()>;

    DiscoveryService(DiscoveryServiceConfig config, NetworkInterfaceLister interfaces, LocalIps localIps,
                     std::shared_ptr<SubnetScanner> scanner, Clock clock = &QDateTime::currentDateTime,
                     QObject *parent = nullptr);
    ~DiscoveryService() override;

    void start();
    void dispose();

    const DiscoveryState &state() const { return m_state; }
    MulticastDiscoveryService *multicast() const { return m_multicast.get(); }

    // Every found peer, from the listener and from scans.
    void onDeviceDiscovered(const Device &device);
    void expirePeers();
    // Announces, then probes the subnets of up to three local addresses unless a peer turned up
    // meanwhile (forceLegacy always probes). A failed subnet scan reaches the caller.
    QCoro::Task<void> scan(bool forceLegacy = false);

Q_SIGNALS:
    void stateChanged(const DiscoveryState &state);

private:
    void publish(DiscoveryState state);

    DiscoveryServiceConfig m_config;
    NetworkInterfaceLister m_interfaces;
    LocalIps m_localIps;
    std::shared_ptr<SubnetScanner> m_scanner;
    Clock m_clock;
    std::unique_ptr<MulticastDiscoveryService> m_multicast;
    QTimer m_announceTimer;
    QTimer m_expiryTimer;
    DiscoveryState m_state;
    bool m_disposed = false;
};

} // namespace varnesk
