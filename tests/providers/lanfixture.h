#pragma once

#include "core/receive/receivecontroller.h"
#include "framework/errors.h"
#include "framework/provider/provider.h"
#include "providers/discoveryproviders.h"
#include "models/state/serverstate.h"
#include "models/state/settingsstate.h"
#include <QDeadlineTimer>

#include "support/rawhttpclient.h"
#include "support/tempenv.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace varnesk {
class AppDatabase;
}

namespace varnesk::test {

class FakeOwner;

// Discovery that never runs, so tests stay off the machine's network: a scan returns at once.
class NoDiscovery : public DiscoveryServiceNotifier
{
public:
    QCoro::Task<DiscoveryState> build(Ref) override
    {
        throw StateError(QStringLiteral("Discovery is off in these tests"));
        co_return DiscoveryState{};
    }
};

// Stores a room this device joined, named "Hosted", whose owner is owner on 127.0.0.1 over
// HTTPS, with the owner in its member list.
void storeJoinedRoom(AppDatabase &db, const QString &roomId, const FakeOwner &owner);

// The first of count consecutive ports that are free on 127.0.0.1 right now.
quint16 freePortRun(int count);

// What settingsProvider gives in the containers below; set it to change the settings.
extern const StateProvider<SettingsState> testSettingsProvider;

// Settings of a receiver on a free port with its downloads under env.
SettingsState receiverSettings(const TempEnv &env, bool https);

// A container whose LAN server binds 127.0.0.1 with the test identity and short limits; extra
// overrides come on top.
std::unique_ptr<ProviderContainer> receiverContainer(SettingsState settings,
                                                     ReceiveController::Limits limits = {},
                                                     bool damagedFavorites = false,
                                                     std::vector<ProviderOverride> extra = {});

// This device's real store and services in env's home, without discovery and with no nearby
// devices: the room views over the store. The owned room is made once roomsProvider has listed.
std::unique_ptr<ProviderContainer> roomsContainer(const TempEnv &env, std::vector<ProviderOverride> extra = {});

// Starts the server through its provider and gives its state (absent on failure).
std::optional<ServerState> startServer(ProviderContainer &container);

// A prepare-upload body from "Sender" offering files of the given sizes (ids f0, f1, ...);
// hashes and a preview are added when given.
QByteArray offerBody(const QList<qint64> &sizes, const QList<QByteArray> &hashes = {},
                     const std::optional<QString> &textPreview = {});

QByteArray sha256Hex(const QByteArray &data);

// One request with the target's query; Content-Length from the body.
std::optional<RawResponse> post(RawHttpClient &client, const QByteArray &target,
                                const QByteArray &body = {});

} // namespace varnesk::test
