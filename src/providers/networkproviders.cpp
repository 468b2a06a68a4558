/*
 * Supplies the device information and this device's addresses, and keeps the addresses current.
 * The notifier's build subscribes to the connectivity watcher and fetches once; a change signal
 * then runs refresh, which goes through loading to data or error. Both paths share fetch, which
 * filters the interfaces by the network lists of the settings.
 */
#include "providers/networkproviders.h"

#include "framework/async/detached.h"
#include "platform/osname.h"
#include "providers/settingsproviders.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {
const Logger log("NetworkState");
}

const Provider<InterfaceLister> interfaceListerProvider(
    u"interfaceListerProvider"_s, [](Ref) -> InterfaceLister { return lanInterfaceList; });

const Provider<std::shared_ptr<ConnectivityWatcher>> connectivityWatcherProvider(
    u"connectivityWatcherProvider"_s,
    [](Ref ref) { return platformConnectivityWatcher(ref.watch(interfaceListerProvider)); });

const AsyncNotifierProvider<NetworkStateNotifier> networkStateProvider(u"networkStateProvider"_s);

const FutureProvider<DeviceInfoResult> deviceInfoProvider(u"deviceInfoProvider"_s,
                                                          [](Ref) { return getDeviceInfo(); });

NetworkStateNotifier::~NetworkStateNotifier()
{
    unsubscribe();
}

// Disconnecting an empty or already ended connection has no effect, so the destructor, the dispose
// hook and build can call this in whatever order they come.
void NetworkStateNotifier::unsubscribe()
{
    QObject::disconnect(m_subscription);
    m_subscription = {};
}

QCoro::Task<NetworkState> NetworkStateNotifier::build(Ref ref)
{
    // Keeps the notifier alive while the coroutine waits for the addresses; the hook and the slot
    // below hold it weakly, so neither keeps it alive afterwards.
    auto self = shared_from_this();
    std::weak_ptr<NetworkStateNotifier> weak =
        std::static_pointer_cast<NetworkStateNotifier>(self);
    ref.onDispose([weak] {
        if (auto n = weak.lock())
            n->unsubscribe();
    });
    // Ends the subscription of an earlier build first; with two of them one change would start two
    // refreshes.
    unsubscribe();
    const auto watcher = ref.watch(connectivityWatcherProvider);
    m_subscription = QObject::connect(watcher.get(), &ConnectivityWatcher::changed, [weak] {
        if (auto n = weak.lock())
            detached(n->refresh(), log, u"Network refresh"_s);
    });
    co_return co_await fetch(ref);
}

QCoro::Task<void> NetworkStateNotifier::refresh()
{
    auto self = shared_from_this();
    if (!mounted())
        co_return;
    setState(AsyncValue<NetworkState>::loading());
    AsyncValue<NetworkState> next;
    // A failed fetch becomes the error state instead of leaving the coroutine, so both outcomes
    // pass the same check below.
    try {
        next = AsyncValue<NetworkState>::data(co_await fetch(ref()));
    } catch (...) {
        next = AsyncValue<NetworkState>::error(std::current_exception());
    }
    // Checked again because the notifier may have been unmounted during the fetch.
    if (mounted())
        setState(std::move(next));
}

QCoro::Task<NetworkState> NetworkStateNotifier::fetch(Ref ref)
{
    // Read, not watched: a changed whitelist or blacklist does not start a fetch by itself and
    // counts from the next one on.
    const SettingsState settings = ref.read(settingsProvider);
    const InterfaceLister lister = ref.read(interfaceListerProvider);
    const QStringList ips =
        co_await getLocalIps(lister, settings.networkBlacklist, settings.networkWhitelist);
    co_return NetworkState{ips, true};
}

QCoro::Task<DeviceInfoResult> getDeviceInfo()
{
    co_return DeviceInfoResult{DeviceType::desktop, operatingSystemName()};
}

} // namespace varnesk
