#include "providers/lanfixture.h"

#include "framework/provider/asyncprovider.h"
#include "providers/settingsproviders.h"
#include "providers/discoveryproviders.h"
#include "providers/networkproviders.h"
#include "providers/receiveproviders.h"
#include "providers/serverproviders.h"
#include "db/appdatabase.h"
#include "support/awaitresult.h"
#include "support/fakeowner.h"
#include "support/testtls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace varnesk::test {

const StateProvider<SettingsState> testSettingsProvider(u"testSettingsProvider"_s, SettingsState());

// Tries random starting points from 20000 to 59999 and binds each port of the run in turn. A run
// of ten ends at 60008 at the latest, so the sum stays within 16 bits. Each probe closes again at
// the end of its turn, so the ports are known to be free only at that moment. After 200 failed
// attempts the test program aborts.
quint16 freePortRun(int count)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(40000));
        bool ok = true;
        // The first taken port ends the run, and the outer loop draws a new base.
        for (int i = 0; i < count && ok; ++i) {
            QTcpServer probe;
            ok = probe.listen(QHostAddress::LocalHost, static_cast<quint16>(base + i));
        }
        if (ok)
            return base;
    }
    qFatal("no free port run");
}

// Ten ports in a row are looked for because the server moves on to the next port when one is
// taken. The inbox is only named here, not created.
SettingsState receiverSettings(const TempEnv &env, bool https)
{
    SettingsState s;
    s.alias = u"Receiver"_s;
    s.port = freePortRun(10);
    s.https = https;
    s.destination = QDir(env.path()).filePath(u"inbox"_s);
    s.receiveConfirmPolicy = ReceiveConfirmPolicy::autoSaveWithinLimit;
    return s;
}

std::unique_ptr<ProviderContainer> receiverContainer(SettingsState settings,
                                                     ReceiveController::Limits limits,
                                                     bool damagedFavorites,
                                                     std::vector<ProviderOverride> extra)
{
    const auto &tls = testTlsPair(0);
    StoredSecurityContext identity{QString::fromUtf8(tls.keyPem), QString(),
                                   QString::fromUtf8(tls.certificatePem), tls.fingerprint};
    // settingsProvider watches the test provider instead of holding the value, so a later set() on
    // testSettingsProvider reaches whatever depends on the settings.
    std::vector<ProviderOverride> overrides{
        testSettingsProvider.overrideWithValue(settings),
        settingsProvider.overrideWith([](Ref ref) { return ref.watch(testSettingsProvider); }),
        securityProvider.overrideWithValue(identity),
        serverBindAddressProvider.overrideWithValue(QHostAddress(QHostAddress::LocalHost)),
        receiveLimitsProvider.overrideWithValue(limits),
    };
    if (damagedFavorites) {
        // Throws at the point where the list would be given, so readers of the favourites meet an
        // error instead of a list. In the other branch the list is empty and no sender counts as a
        // favourite.
        overrides.push_back(favoritesProvider.overrideWith([](Ref) -> QList<FavoriteDevice> {
            throw FormatException(u"FavoriteDevice must be a JSON object"_s);
        }));
    } else {
        overrides.push_back(favoritesProvider.overrideWithValue({}));
    }
    for (auto &o : extra)
        overrides.push_back(std::move(o));
    return std::make_unique<ProviderContainer>(std::move(overrides));
}

// Nearby devices get their own override, an already loaded empty list, because discovery fails to
// build here and could not supply them.
std::unique_ptr<ProviderContainer> roomsContainer(const TempEnv &env, std::vector<ProviderOverride> extra)
{
    extra.push_back(discoveryServiceProvider.overrideWith([] { return std::make_shared<NoDiscovery>(); }));
    extra.push_back(nearbyDevicesProvider.overrideWithValue(AsyncValue<QList<Device>>::data({})));
    return receiverContainer(receiverSettings(env, true), {}, false, std::move(extra));
}

// Device info is awaited first, so it is loaded before the server's provider is asked for. An
// error during the start comes out of awaitResult() as an exception, which allPortsTaken() relies
// on.
std::optional<ServerState> startServer(ProviderContainer &container)
{
    awaitResult(providerFuture(container, deviceInfoProvider));
    return awaitResult(providerFuture(container, serverLifecycleProvider));
}

// The owner's fingerprint goes into both rows and ties the member to the room; address and port
// lead to the running FakeOwner. Both writes are awaited, so the room is complete on return.
void storeJoinedRoom(AppDatabase &db, const QString &roomId, const FakeOwner &owner)
{
    RoomsCompanion room = RoomsCompanion::insert(roomId, owner.fingerprint(), 1, LocalRole::Member);
    room.name = u"Hosted"_s;
    room.ownerIp = std::optional<QString>(u"127.0.0.1"_s);
    room.ownerPort = std::optional<qint64>(owner.port());
    room.ownerHttps = std::optional<bool>(true);
    room.ownerAlias = std::optional<QString>(u"Owner"_s);
    awaitResult(db.upsertRoom(room));
    auto ownerRow = RoomMembersCompanion::insert(roomId, owner.fingerprint(), MemberRole::Owner, 1);
    ownerRow.alias = u"Owner"_s;
    ownerRow.memberStatus = MemberStatus::Online;
    awaitResult(db.upsertMember(ownerRow));
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Sizes {10, 20} give the files f0 and f1. hashes may be shorter than sizes: the files past its
// end carry no hash. A preview turns each file into a text message named message.txt. Sizes go in
// as they are, negative ones included, which the tests use for "no size declared".
QByteArray offerBody(const QList<qint64> &sizes, const QList<QByteArray> &hashes,
                     const std::optional<QString> &textPreview)
{
    // Starts as an object, so an offer without files carries {} and not null.
    Json files = Json::object();
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const std::string id = "f" + std::to_string(i);
        Json f = Json::object();
        f["id"] = id;
        f["fileName"] = textPreview ? "message.txt" : "file" + std::to_string(i) + ".bin";
        f["size"] = sizes[i];
        f["fileType"] = textPreview ? "text/plain" : "application/octet-stream";
        if (i < hashes.size())
            f["hash"] = hashes[i].toStdString();
        if (textPreview)
            f["preview"] = textPreview->toStdString();
        // The key and the file's own "id" agree here; tests that need them to differ edit the
        // finished text.
        files[id] = f;
    }
    Json body = Json::object();
    body["info"] = Json{{"alias", "Sender"}, {"version", "2.1"}, {"deviceModel", "Linux"},
                        {"deviceType", "desktop"}, {"fingerprint", "ABCDEF"}, {"port", 53317},
                        {"protocol", "https"}, {"download", false}};
    body["files"] = files;
    return QByteArray::fromStdString(body.dump());
}

std::optional<RawResponse> post(RawHttpClient &client, const QByteArray &target, const QByteArray &body)
{
    return client.request("POST", target, body);
}

} // namespace varnesk::test
