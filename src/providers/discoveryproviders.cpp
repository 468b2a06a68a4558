/*
 * build() gathers settings, certificate, device info and server state into a configuration, starts
 * a DiscoveryService with it and republishes that service's state as the notifier's own. scan()
 * runs apart from this cycle: the devices it finds go through deliver() into the current service,
 * or straight into the state when there is none. Callbacks reach the notifier through weak
 * pointers and do nothing, or answer with empty values, once it is gone. nearbyDevicesProvider
 * derives the device list from the published state.
 */
#include "providers/discoveryproviders.h"

#include "core/network/networkinterfaces.h"
#include "providers/networkproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

const Provider<DiscoveryPace> discoveryPaceProvider(u"discoveryPaceProvider"_s,
                                                    [](Ref) { return DiscoveryPace(); });

const AsyncNotifierProvider<DiscoveryServiceNotifier> discoveryServiceProvider(u"discoveryServiceProvider"_s);

DiscoveryServiceNotifier::~DiscoveryServiceNotifier()
{
    // The dispose callback set in build() cannot lock its weak pointer once destruction has begun,
    // so the service is stopped here as well.
    stopService();
}

void DiscoveryServiceNotifier::stopService()
{
    if (m_service) {
        // Disconnected first, so that nothing emitted during dispose() reaches the notifier as a
        // new state. A repeated call finds a null pointer and does nothing.
        m_service->disconnect();
        m_service->dispose();
        m_service.reset();
    }
}

void DiscoveryServiceNotifier::deliver(const Device &device)
{
    // A running service owns the table; writing the state directly would be overwritten by its
    // next stateChanged.
    if (m_service) {
        m_service->onDeviceDiscovered(device);
        return;
    }
    // Idle: the table is this value's until the next configuration starts empty.
    if (!mounted() || !state().hasValue())
        return;
    if (auto next = withSighting(*state().value(), device, QDateTime::currentDateTime()))
        setState(AsyncValue<DiscoveryState>::data(std::move(*next)));
}

QCoro::Task<DiscoveryState> DiscoveryServiceNotifier::build(Ref ref)
{
    auto self = std::static_pointer_cast<DiscoveryServiceNotifier>(shared_from_this());
    // The service belongs to the notifier, so a strong pointer inside the service's callbacks
    // would form a cycle and keep both alive.
    std::weak_ptr<DiscoveryServiceNotifier> weak = self;
    ref.onDispose([weak] {
        if (auto n = weak.lock())
            n->stopService();
    });
    // All the watches come before the early return below, so a build that ends there still depends
    // on each of them.
    const SettingsState settings = ref.watch(settingsProvider);
    const StoredSecurityContext security = ref.watch(securityProvider);
    const AsyncValue<DeviceInfoResult> info = ref.watch(deviceInfoProvider);
    const auto server = ref.watch(serverLifecycleProvider);
    const InterfaceLister interfaces = ref.watch(interfaceListerProvider);
    const DiscoveryPace pace = ref.watch(discoveryPaceProvider);
    // Stored before the early return, so a scan started while no service exists uses the
    // configured wait too.
    m_settle = pace.timings.scanSettle;
    // While either is loading, the result is an empty table and no service is started. A failed
    // load does not stop here: it goes on with the fallbacks below.
    if (info.isLoading() || server.isLoading())
        co_return DiscoveryState();

    // Empty when the server ended in an error as well as when it holds no running state.
    const std::optional<ServerState> running = server.hasValue() ? *server.value() : std::optional<ServerState>();
    DiscoveryServiceConfig config;
    config.multicast.alias = settings.alias;
    config.multicast.deviceInfo = info.hasValue() ? *info.value() : DeviceInfoResult{DeviceType::desktop, std::nullopt};
    // Announcements carry what the server really uses, while scans use the settings. With a server
    // running on port 5000 and the setting changed to 6000, 5000 is announced and 6000 is scanned.
    config.multicast.https = running ? running->https : settings.https;
    config.multicast.port = running ? running->port : settings.port;
    config.multicast.multicastGroup = settings.multicastGroup;
    config.multicast.networkBlacklist = settings.networkBlacklist;
    config.multicast.networkWhitelist = settings.networkWhitelist;
    config.multicast.fingerprint = security.certificateHash;
    config.multicast.burstWaits = pace.burstWaits;
    config.securityContext = security;
    config.scanPort = settings.port;
    config.scanHttps = settings.https;
    config.timings = pace.timings;

    auto filtered = [interfaces](std::optional<QStringList> blacklist, std::optional<QStringList> whitelist) {
        return getNetworkInterfaces(interfaces, std::move(blacklist), std::move(whitelist));
    };
    // Asks for the addresses at each call instead of capturing them, so the service sees a network
    // change without being rebuilt.
    auto localIps = [weak]() -> QStringList {
        auto n = weak.lock();
        return n ? n->currentTarget().localIps : QStringList();
    };
    // Needed before the assignment: make_unique would otherwise construct the new service while
    // the old one is still active.
    stopService();
    m_service = std::make_unique<DiscoveryService>(std::move(config), std::move(filtered), std::move(localIps),
                                                   m_scanner);
    // Connected before start(), so no change made while starting is missed. There is no context
    // object; the disconnect() in stopService() ends the connection.
    QObject::connect(m_service.get(), &DiscoveryService::stateChanged, [weak](const DiscoveryState &state) {
        if (auto n = weak.lock())
            n->setState(AsyncValue<DiscoveryState>::data(state));
    });
    m_service->start();
    // Read after start(), so the build's result includes whatever starting has already changed.
    co_return m_service->state();
}

ScanTarget DiscoveryServiceNotifier::currentTarget() const
{
    if (!mounted())
        return {};
    // Uses read, not watch: a new address list must not trigger a rebuild. While the network state
    // has no value, the address list is empty.
    const Ref r = ref();
    const AsyncValue<NetworkState> network = r.read(networkStateProvider);
    const SettingsState settings = r.read(settingsProvider);
    return {network.hasValue() ? network.value()->localIps : QStringList(), settings.port, settings.https,
            r.read(securityProvider)};
}

QCoro::Task<void> DiscoveryServiceNotifier::scan(bool forceLegacy)
{
    // Without a first value there is no table to deliver into, so the request is dropped.
    if (!mounted() || !state().hasValue())
        co_return;
    std::weak_ptr<DiscoveryServiceNotifier> weak =
        std::static_pointer_cast<DiscoveryServiceNotifier>(shared_from_this());
    // Every step asks the notifier as it is then: a scan goes on across rebuilds and delivers
    // into whatever table is current.
    ScanSteps steps;
    if (m_service && m_service->multicast()) {
        MulticastDiscoveryService *multicast = m_service->multicast();
        steps.announce = [multicast] { return multicast->sendAnnouncement(); };
    }
    steps.target = [weak] {
        auto n = weak.lock();
        return n ? n->currentTarget() : ScanTarget();
    };
    // Answers false when the notifier is gone, unmounted or without a value, the same as for an
    // empty table.
    steps.peersKnown = [weak] {
        auto n = weak.lock();
        return n && n->mounted() && n->state().hasValue() && !n->state().value()->peers.isEmpty();
    };
    steps.deliver = [weak](const Device &device) {
        if (auto n = weak.lock())
            n->deliver(device);
    };
    steps.settle = m_settle;
    auto scanning = runDiscoveryScan(std::move(steps), m_scanner, forceLegacy);
    co_await std::move(scanning);
}

const Provider<AsyncValue<QList<Device>>> nearbyDevicesProvider(u"nearbyDevicesProvider"_s, [](Ref ref) {
    const AsyncValue<DiscoveryState> discovery = ref.watch(discoveryServiceProvider);
    // Loading and error are handled first because only a state with a value may be dereferenced
    // below.
    if (discovery.isLoading())
        return AsyncValue<QList<Device>>::loading();
    if (discovery.hasError())
        return AsyncValue<QList<Device>>::error(discovery.error());
    return AsyncValue<QList<Device>>::data(nearbyDevices(*discovery.value()));
});

} // namespace varnesk
