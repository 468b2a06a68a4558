/*
 * Runs the LAN server as a provider value and describes this device from its result. A build
 * watches its inputs first, closes the held server, then binds a port, starts the routes and
 * publishes the state. Closing can suspend, so a generation number decides which of several
 * overlapping builds may go on. The notifier owns the server; the published state carries a plain
 * pointer to it.
 */
#include "providers/serverproviders.h"

#include "core/server/lanroutes.h"
#include "framework/async/detached.h"
#include "framework/http/simpleserver.h"
#include "providers/grouproomproviders.h"
#include "providers/settingsproviders.h"
#include "providers/networkproviders.h"
#include "providers/receiveproviders.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("ServerLifecycle");

constexpr int portCandidates = 10;

// The settings a running server depends on.
struct ServerSettings
{
    QString alias;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType;
    bool https = false;
    qint64 port = 0;
    // Decides whether a settings change rebuilds the server, so a setting the server comes to
    // depend on must be added as a field here.
    bool operator==(const ServerSettings &) const = default;
};

// Takes the server by value: it then lives in the coroutine frame until close() has finished, even
// when the notifier is already gone.
QCoro::Task<void> closeServer(std::unique_ptr<SimpleServer> server)
{
    co_await server->close();
}

} // namespace

const Provider<QHostAddress> serverBindAddressProvider(
    u"serverBindAddressProvider"_s, [](Ref) { return QHostAddress(QHostAddress::AnyIPv4); });

const AsyncNotifierProvider<ServerLifecycleNotifier> serverLifecycleProvider(
    u"serverLifecycleProvider"_s);

ServerLifecycleNotifier::~ServerLifecycleNotifier()
{
    closeHeldServer();
}

void ServerLifecycleNotifier::closeHeldServer()
{
    // The move leaves m_server null, so a dispose followed by the destructor closes the server
    // once. The close is detached because neither of them can await.
    if (m_server)
        detached(closeServer(std::move(m_server)), log, u"Closing the server"_s);
}

std::unique_ptr<SimpleServer> ServerLifecycleNotifier::bindAvailableServer(
    const QHostAddress &address, bool https, qint64 port, const StoredSecurityContext &identity)
{
    // Never null at the rethrow: a pass of the loop either returns, lets another kind of error
    // out, or stores its error here. From port 65530, six real ports are tried and then 65536 to
    // 65539 fail the range check, so the error raised is the range one.
    std::exception_ptr lastSocketError;
    for (int offset = 0; offset < portCandidates; ++offset) {
        // A stored port near the integer limit must not overflow; it fails the range check.
        const qint64 candidate =
            port <= std::numeric_limits<qint64>::max() - offset ? port + offset : std::numeric_limits<qint64>::max();
        // The range check throws inside the try on purpose of control flow: an impossible port is
        // logged and skipped just like a taken one.
        try {
            // Port 0 would bind a random port; a wrapped cast would land on an unrelated one.
            if (candidate < 1 || candidate > 65535)
                throw SocketException(u"Port "_s + QString::number(candidate)
                                      + u" is outside 1 to 65535"_s);
            HttpServerConfig config;
            config.address = address;
            config.port = static_cast<quint16>(candidate);
            if (https)
                config.tls = TlsIdentity{identity.privateKey.toUtf8(), identity.certificate.toUtf8()};
            return SimpleServer::bind(std::move(config));
        } catch (const SocketException &e) {
            log.fine(u"Port "_s + QString::number(candidate) + u" unavailable: "_s + errorText(e));
            lastSocketError = std::current_exception();
        }
    }
    std::rethrow_exception(lastSocketError);
}

QCoro::Task<std::optional<ServerState>> ServerLifecycleNotifier::build(Ref ref)
{
    // Held by the coroutine so that the notifier outlives the wait for the old server to close.
    auto self = std::static_pointer_cast<ServerLifecycleNotifier>(shared_from_this());
    // If build 1 is waiting on the close when build 2 starts, the member becomes 2; build 1
    // resumes with 1, sees the mismatch and gives up without binding.
    const quint64 generation = ++m_generation;
    // Selecting a few fields keeps other settings, such as the theme, from restarting the server.
    // All watches come before the first co_await.
    const auto settings = ref.select(settingsProvider, [](const SettingsState &s) {
        return ServerSettings{s.alias, s.deviceModel, s.deviceType, s.https, s.port};
    });
    const StoredSecurityContext security = ref.watch(securityProvider);
    const AsyncValue<DeviceInfoResult> info = ref.watch(deviceInfoProvider);
    const QHostAddress address = ref.watch(serverBindAddressProvider);
    std::weak_ptr<ServerLifecycleNotifier> weak = self;
    // A weak pointer, so the callback does not keep the notifier alive.
    ref.onDispose([weak] {
        if (auto n = weak.lock())
            n->closeHeldServer();
    });
    if (!info.hasValue())
        co_return std::nullopt;

    if (m_server) {
        // Taken out of the member first, so a dispose during the wait finds nothing to close a
        // second time. The wait itself frees the port; binding earlier would find it taken and
        // move to the next one.
        auto previous = std::move(m_server);
        co_await previous->close();
    }
    // A rebuild that came while the old server closed owns the next server.
    if (generation != m_generation || !mounted())
        co_return std::nullopt;

    const QString alias = settings.alias;
    const auto model = settings.deviceModel ? settings.deviceModel : info.value()->deviceModel;
    const auto type = settings.deviceType.value_or(info.value()->deviceType);

    SimpleServerRouteBuilder routes;
    LanRouteContext context;
    context.alias = alias;
    context.deviceModel = model;
    context.deviceType = type;
    context.https = settings.https;
    context.port = settings.port;
    // Read at each call, so the routes see the current identity; the captured hash serves once the
    // notifier is gone or unmounted.
    context.fingerprint = [weak, fallback = security.certificateHash] {
        auto n = weak.lock();
        if (n && n->mounted())
            return n->ref().read(securityProvider).certificateHash;
        return fallback;
    };
    // Follows the same pattern, with the controller of build time as the fallback.
    context.receiveController = [weak, fallback = ref.read(receiveControllerProvider)] {
        auto n = weak.lock();
        if (n && n->mounted())
            return n->ref().read(receiveControllerProvider);
        return fallback;
    };
    installLanRoutes(routes, std::move(context));
    installRoomRoutes(routes, ref.read(groupRoomServiceProvider));

    // From the generation check to the return nothing suspends, so no other build can slip in and
    // bind as well. An await added here would need the check again after it.
    auto server = bindAvailableServer(address, settings.https, settings.port, security);
    log.info((settings.https ? u"HTTPS"_s : u"HTTP"_s) + u" server started on port "_s
             + QString::number(server->port()));
    server->start(std::move(routes));
    m_server = std::move(server);
    // Reports the port really bound: with 8080 stored but taken, this can be 8081. The pointer is
    // valid only as long as m_server holds this server.
    co_return ServerState{m_server.get(), alias, m_server->port(), settings.https};
}

const Provider<AsyncValue<Device>> localDeviceProvider(u"localDeviceProvider"_s, [](Ref ref) {
    const auto network = ref.watch(networkStateProvider);
    const auto info = ref.watch(deviceInfoProvider);
    const SettingsState settings = ref.watch(settingsProvider);
    const StoredSecurityContext security = ref.watch(securityProvider);
    const auto server = ref.watch(serverLifecycleProvider);
    // The server is left out of this test: while it is starting, absent or failed, the device is
    // still described from the settings.
    if (network.isLoading() || info.isLoading() || !network.hasValue() || !info.hasValue())
        return AsyncValue<Device>::loading();
    Device device;
    const QStringList &ips = network.value()->localIps;
    device.ip = ips.isEmpty() ? u"127.0.0.1"_s : ips.first();
    device.version = u"2.1"_s;
    // Two layers can be empty: the async value, and the optional inside it when no server runs.
    const std::optional<ServerState> running =
        server.hasValue() ? *server.value() : std::optional<ServerState>();
    // A running server's own values win, since its port may differ from the stored one.
    device.port = running ? running->port : settings.port;
    device.https = running ? running->https : settings.https;
    device.alias = running ? running->alias : settings.alias;
    device.fingerprint = security.certificateHash;
    device.deviceModel = settings.deviceModel ? settings.deviceModel : info.value()->deviceModel;
    device.deviceType = settings.deviceType.value_or(info.value()->deviceType);
    device.download = false;
    return AsyncValue<Device>::data(device);
});

} // namespace varnesk
