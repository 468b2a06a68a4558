/*
 * Keeps the peer table of one discovery configuration current and runs its scans. start()
 * publishes a fresh running state, begins to listen and sets two timers going, one for bursts and
 * one for expiry. Devices heard by the listener and devices found by probing both enter through
 * onDeviceDiscovered, and changes of m_state pass through publish, which signals only real
 * differences. scan() wraps the service in callbacks and hands them to runDiscoveryScan, which
 * knows nothing of the service and can therefore run on after it is gone.
 */
#include "core/discovery/discoveryservice.h"

#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    static const Logger logger("DiscoveryService");
    return logger;
}

// Caps the probing on a machine with many addresses: of five local addresses only the first three
// are scanned.
constexpr qsizetype maxScannedAddresses = 3;

} // namespace

DiscoveryService::DiscoveryService(DiscoveryServiceConfig config, NetworkInterfaceLister interfaces, LocalIps localIps,
                                   std::shared_ptr<SubnetScanner> scanner, Clock clock, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_interfaces(std::move(interfaces)),
      m_localIps(std::move(localIps)), m_scanner(std::move(scanner)), m_clock(std::move(clock))
{
    m_announceTimer.setInterval(m_config.timings.announceInterval);
    m_expiryTimer.setInterval(m_config.timings.expiryInterval);
    connect(&m_announceTimer, &QTimer::timeout, this, [this] {
        if (m_multicast)
            detached(m_multicast->sendAnnouncement(), log(), u"Announcement"_s);
    });
    connect(&m_expiryTimer, &QTimer::timeout, this, &DiscoveryService::expirePeers);
}

DiscoveryService::~DiscoveryService()
{
    dispose();
}

void DiscoveryService::start()
{
    // One start per instance: after dispose() m_multicast is null again, so m_disposed is what
    // keeps a second start out.
    if (m_multicast || m_disposed)
        return;
    // Every answer of this configuration goes through the registrar's one client; copies share it.
    DiscoveryHttpClient registrar(m_config.securityContext);
    m_multicast = std::make_unique<MulticastDiscoveryService>(
        m_config.multicast, m_interfaces, [registrar](RegisterDto registration, Device announcer) {
            return DiscoveryHttpClient(registrar).registerWith(std::move(registration), std::move(announcer));
        });
    connect(m_multicast.get(), &MulticastDiscoveryService::deviceFound, this, &DiscoveryService::onDeviceDiscovered);
    connect(m_multicast.get(), &MulticastDiscoveryService::listenerFailed, this, [this](const QString &error) {
        // Built from the current state, so the peers found so far stay and only the error changes.
        DiscoveryState next = m_state;
        next.error = error;
        publish(std::move(next));
    });
    connect(m_multicast.get(), &MulticastDiscoveryService::listenerClosed, this,
            [] { log().info(u"Multicast listener closed"_s); });
    // Running before the listener starts: a listener that fails at once records its error.
    DiscoveryState running;
    running.started = true;
    publish(std::move(running));
    m_multicast->startListener();
    // The timer first fires after a full interval, so the burst below is sent by hand.
    m_announceTimer.start();
    detached(m_multicast->sendAnnouncement(), log(), u"Announcement"_s);
    m_expiryTimer.start();
}

void DiscoveryService::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_announceTimer.stop();
    m_expiryTimer.stop();
    if (m_multicast) {
        // Disconnected before the stop, so the listenerClosed that stopListener() emits no longer
        // reaches this object. Deletion is deferred because dispose() may be running inside one of
        // the listener's own signals.
        m_multicast->disconnect(this);
        m_multicast->stopListener();
        m_multicast.release()->deleteLater();
    }
}

void DiscoveryService::publish(DiscoveryState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}

void DiscoveryService::onDeviceDiscovered(const Device &device)
{
    // dispose() leaves started as it was, so both flags are needed to drop devices from a scan
    // that is still running.
    if (m_disposed || !m_state.started)
        return;
    if (auto next = withSighting(m_state, device, m_clock()))
        publish(std::move(*next));
}

void DiscoveryService::expirePeers()
{
    // With the default timings a silent peer goes between 120 and about 130 seconds after its last
    // sighting, depending on where the tick falls.
    if (auto next = withoutExpired(m_state, m_clock()))
        publish(std::move(*next));
}

QCoro::Task<void> DiscoveryService::scan(bool forceLegacy)
{
    if (m_disposed || !m_state.started)
        co_return;
    QPointer self(this);
    ScanSteps steps;
    if (m_multicast)
        steps.announce = [this] { return m_multicast->sendAnnouncement(); };
    // If the service is gone, the empty target has no local addresses, and the scan ends after its
    // burst.
    steps.target = [self, config = m_config]() -> ScanTarget {
        if (!self)
            return {};
        return {self->m_localIps(), config.scanPort, config.scanHttps, config.securityContext};
    };
    // Any peer in the table counts, also one found before this scan began.
    steps.peersKnown = [self] { return self && !self->m_state.peers.isEmpty(); };
    steps.deliver = [self](const Device &device) {
        if (self)
            self->onDeviceDiscovered(device);
    };
    steps.settle = m_config.timings.scanSettle;
    steps.probeTimeout = m_config.timings.scanProbe;
    auto scanning = runDiscoveryScan(std::move(steps), m_scanner, forceLegacy);
    co_await std::move(scanning);
}

QCoro::Task<void> runDiscoveryScan(ScanSteps steps, std::shared_ptr<SubnetScanner> scanner, bool forceLegacy)
{
    log().info(u"Starting discovery scan"_s);
    if (steps.announce) {
        auto burst = steps.announce();
        // With the default waits a burst takes at least 2.6 seconds, which is why the target is
        // read only after it.
        co_await std::move(burst);
    }
    ScanTarget target = steps.target();
    const QStringList localIps = target.localIps.mid(0, maxScannedAddresses);
    if (localIps.isEmpty())
        co_return;
    // A forced scan skips both the settle time and the question about known peers.
    if (!forceLegacy) {
        co_await QCoro::sleepFor(steps.settle);
        if (steps.peersKnown())
            co_return;
    }
    const DiscoveryHttpClient client(std::move(target.securityContext));
    const bool https = target.https;
    const qint64 port = target.port;
    // Named first: GCC 12 destroys a lambda built inside a co_await expression twice.
    SubnetScanner::Probe probe = [client, https, port, deliver = steps.deliver,
                                  timeout = steps.probeTimeout](QStringList hosts) {
        return DiscoveryHttpClient(client).scan(https, std::move(hosts), deliver, port, timeout);
    };
    auto scanning = scanner->scanSubnets(localIps, std::move(probe));
    co_await std::move(scanning);
}

} // namespace varnesk
