// One device on the real providers, for tests that run devices in network namespaces: the
// preferences and identity of its home (PersistenceService, as the application starts), the room
// store, the LAN server, discovery and the rooms start-up. Join requests to its rooms wait for
// the test, which answers on standard input. One command per input line; each is answered on
// standard output by "OK <command>[ <result>]" or "ERROR <command> <text>". Lines it prints by
// itself:
//   READY <peer id> <port>                the rooms are up and the server listens
//   JOIN_REQUEST <request id> <peer id> <alias>
//   ROOMS <JSON array of {roomId, name, ownerPeerId, isOwner, ownerOnline, memberCount}>
// Commands:
//   approve | decline                     the pending join request
//   alias <name>                          renames this device (setting, owned rooms, owners told)
//   nearby                                OK nearby <JSON array of {fingerprint, alias, ip, port}>
//   join <endpoint>                       the default room of the owner there; OK join <room id>
//   send <room id> <text>                 through the room's composer
//   sendfile <room id> <path>
//   download <room id> <attachment id>
//   remove <peer id> <room id>            as the room's owner
//   leave <room id>
//   quit
#include "core/persistence/persistenceservice.h"
#include "i18n/localesettings.h"
#include "db/sqlitedatabase.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "framework/provider/asyncprovider.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/roomcomposer.h"
#include "providers/roomproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const Logger deviceLog("RoomDevice");

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString compact(const Json &json)
{
    return QString::fromUtf8(serializeJson(json));
}

class RoomDevice
{
public:
    explicit RoomDevice(std::shared_ptr<PersistenceService> persistence)
        : m_scope({persistenceProvider.overrideWithValue(std::move(persistence))})
    {
    }

    void start()
    {
        using Rooms = AsyncValue<QList<RoomState>>;
        m_subscriptions.push_back(m_scope.listen<Rooms>(
            roomsProvider,
            [this](const std::optional<Rooms> &, const Rooms &rooms) {
                if (rooms.hasError())
                    say(u"ERROR rooms "_s + errorText(rooms.error()));
                if (!rooms.hasValue() || rooms.isLoading())
                    return;
                Json list = Json::array();
                for (const RoomState &room : *rooms.value())
                    list.push_back(Json{{"roomId", toJson(room.roomId)},
                                        {"name", toJson(room.name)},
                                        {"ownerPeerId", toJson(room.ownerPeerId)},
                                        {"isOwner", room.isOwner},
                                        {"ownerOnline", room.ownerOnline},
                                        {"memberCount", room.memberCount}});
                say(u"ROOMS "_s + compact(list));
                announceReady();
            },
            true));
        using Server = AsyncValue<std::optional<ServerState>>;
        m_subscriptions.push_back(m_scope.listen<Server>(
            serverLifecycleProvider, [this](const std::optional<Server> &, const Server &) { announceReady(); },
            true));
        using Request = std::optional<RoomJoinRequestState>;
        m_subscriptions.push_back(m_scope.listen<Request>(
            roomJoinApprovalProvider,
            [](const std::optional<Request> &, const Request &request) {
                if (request)
                    say(u"JOIN_REQUEST "_s + request->requestId + u' ' + request->peerId + u' ' + request->alias);
            },
            true));
    }

    void command(const QString &line)
    {
        const QString name = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        auto running = run(name, rest);
        detached(std::move(running), deviceLog, name);
    }

private:
    void announceReady()
    {
        if (m_ready)
            return;
        const auto rooms = m_scope.read(roomsProvider);
        const auto server = m_scope.read(serverLifecycleProvider);
        if (!rooms.hasValue() || !server.hasValue() || !*server.value())
            return;
        m_ready = true;
        say(u"READY "_s + m_scope.read(securityProvider).certificateHash + u' '
            + QString::number((*server.value())->port));
    }

    QCoro::Task<void> run(QString name, QString rest)
    {
        try {
            const QString result = co_await perform(name, rest);
            say(u"OK "_s + name + (result.isEmpty() ? QString() : u' ' + result));
        } catch (const std::exception &error) {
            say(u"ERROR "_s + name + u' ' + errorText(error));
        }
    }

    QList<Device> nearby()
    {
        return m_scope.read(nearbyDevicesProvider).value().value_or(QList<Device>());
    }

    QCoro::Task<QString> perform(QString name, QString rest)
    {
        const QString first = rest.section(u' ', 0, 0);
        const QString second = rest.section(u' ', 1);
        if (name == u"approve"_s || name == u"decline"_s) {
            const auto request = m_scope.read(roomJoinApprovalProvider);
            if (!request)
                throw StateError(u"No join request waits"_s);
            const auto controller = m_scope.notifier(roomJoinApprovalProvider);
            if (name == u"approve"_s)
                controller->approve(request->requestId);
            else
                controller->decline(request->requestId);
            co_return QString();
        }
        if (name == u"alias"_s) {
            // As the device-name dialog: the setting, then this device's name in its rooms.
            auto storing = m_scope.notifier(settingsNotifierProvider)->setAlias(rest);
            co_await std::move(storing);
            auto owned = m_scope.read(groupRoomServiceProvider)->updateOwnerProfile(rest);
            co_await std::move(owned);
            auto told = m_scope.read(groupMemberServiceProvider)->updateLocalAlias(rest);
            co_await std::move(told);
            co_return QString();
        }
        if (name == u"nearby"_s) {
            Json list = Json::array();
            for (const Device &device : nearby())
                list.push_back(Json{{"fingerprint", toJson(device.fingerprint)},
                                    {"alias", toJson(device.alias)},
                                    {"ip", toJson(device.ip.value_or(QString()))},
                                    {"port", device.port}});
            co_return compact(list);
        }
        if (name == u"join"_s) {
            const auto members = m_scope.read(groupMemberServiceProvider);
            auto resolving = members->resolveOwnerEndpoint(rest, nearby());
            const Device owner = co_await std::move(resolving);
            auto joining = m_scope.read(groupMemberServiceProvider)->joinRoom(owner);
            const QString roomId = co_await std::move(joining);
            selectRoom(m_scope, roomId);
            co_return roomId;
        }
        if (name == u"send"_s) {
            auto sending = m_scope.read(roomComposerProvider(first))->sendText(second);
            co_await std::move(sending);
            co_return QString();
        }
        if (name == u"sendfile"_s) {
            auto sending = m_scope.read(roomComposerProvider(first))->sendFiles({second});
            co_await std::move(sending);
            co_return QString();
        }
        if (name == u"download"_s) {
            auto fetching = m_scope.read(groupMemberServiceProvider)->downloadAttachment(second, first);
            co_await std::move(fetching);
            co_return QString();
        }
        if (name == u"remove"_s) {
            auto removing = m_scope.read(roomMemberActionsProvider)->removeMember(first, second);
            co_await std::move(removing);
            co_return QString();
        }
        if (name == u"leave"_s) {
            auto leaving = m_scope.read(groupMemberServiceProvider)->leaveRoom(first);
            co_await std::move(leaving);
            co_return QString();
        }
        if (name == u"quit"_s) {
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            co_return QString();
        }
        throw FormatException(u"Unknown command"_s);
    }

    ProviderContainer m_scope;
    std::vector<Subscription> m_subscriptions;
    bool m_ready = false;
};

QCoro::Task<void> startDevice(std::unique_ptr<RoomDevice> &device)
{
    selectSqliteBinding();
    auto initializing = PersistenceService::initialize(LocaleSettings::instance());
    auto persistence = co_await std::move(initializing);
    device = std::make_unique<RoomDevice>(std::move(persistence));
    device->start();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"varnesk"_s);
    initLogger(verboseRequested(app.arguments()) ? LogLevel::All : LogLevel::Info);
    std::unique_ptr<RoomDevice> device;
    auto starting = startDevice(device);
    detached(std::move(starting), deviceLog, u"Start"_s);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            if (!device)
                say(u"ERROR "_s + line.section(u' ', 0, 0) + u" not started"_s);
            else
                device->command(line);
        }
    });
    const int code = QCoreApplication::exec();
    device.reset();
    return code;
}
