/*
 * Checks the network state and local device providers against a faked interface list and a
 * hand-driven connectivity watcher. container() overrides settings, identity, favorites, bind
 * address, lister and watcher; a test then edits the FakeInterfaces it shares with the lister and
 * calls notifyChanged() to have it listed again. The device is read back through
 * localDeviceProvider, whose address follows the network state and whose port follows the running
 * server. Provider results arrive through the event loop, so the tests poll for them.
 */
#ifndef Q_MOC_RUN // moc cannot parse the concepts header the provider headers pull in
#include "framework/provider/asyncprovider.h"
#include "providers/lanfixture.h"
#include "providers/lanserverinputs.h"
#include "providers/networkproviders.h"
#include "providers/serverproviders.h"
#include "support/awaitresult.h"
#include "support/tempenv.h"
#include "support/testtls.h"
#endif

#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// QTest::addColumn and QFETCH look these types up in the meta-type system, so they are declared
// before the data tables use them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<varnesk::NetworkInterfaceInfo>)

namespace {

// Interfaces the test sets, and a way to make listing fail.
struct FakeInterfaces
{
    QList<NetworkInterfaceInfo> list;
    bool fail = false;
};

// The lister captures the shared pointer, not a copy of the list, so edits made to fake after the
// container exists show up in the next listing.
std::unique_ptr<ProviderContainer> container(const SettingsState &settings,
                                             std::shared_ptr<FakeInterfaces> fake,
                                             std::shared_ptr<ConnectivityWatcher> watcher)
{
    // localDevice() compares the device's fingerprint with this same pair, so both must use index
    // 0.
    const auto &tls = testTlsPair(0);
    return std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        settingsProvider.overrideWithValue(settings),
        securityProvider.overrideWithValue(StoredSecurityContext{
            QString::fromUtf8(tls.keyPem), QString(), QString::fromUtf8(tls.certificatePem), tls.fingerprint}),
        favoritesProvider.overrideWithValue({}),
        serverBindAddressProvider.overrideWithValue(QHostAddress(QHostAddress::LocalHost)),
        interfaceListerProvider.overrideWithValue([fake] {
            // Tested on every call, so a test can take a good listing first and make a later one
            // fail.
            if (fake->fail)
                throw SocketException(u"listing failed"_s);
            return fake->list;
        }),
        connectivityWatcherProvider.overrideWithValue(watcher),
    });
}

} // namespace

class TestLocalDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void networkStateFollowsConnectivity();
    void localDevice_data();
    void localDevice();
    void localDeviceFollowsServer();

};

void TestLocalDevice::networkStateFollowsConnectivity()
{
    // Declared first and so destroyed last, after the container that runs on its settings.
    TempEnv env;
    auto fake = std::make_shared<FakeInterfaces>();
    fake->list = {{u"eth0"_s, {u"10.0.0.1"_s, u"192.168.1.20"_s}, false}};
    auto watcher = std::make_shared<ConnectivityWatcher>();
    auto c = container(receiverSettings(env, false), fake, watcher);
    auto state = awaitResult(providerFuture(*c, networkStateProvider));
    QCOMPARE(state, (NetworkState{{u"192.168.1.20"_s, u"10.0.0.1"_s}, true}));

    // Appended last and with true in its final field, yet its address is expected at the front.
    // The list has to change before notifyChanged(), which triggers the new listing.
    fake->list.append({u"wlan0"_s, {u"172.20.0.4"_s}, true});
    watcher->notifyChanged();
    QTRY_COMPARE(c->read(networkStateProvider).value()->localIps,
                 (QStringList{u"172.20.0.4"_s, u"192.168.1.20"_s, u"10.0.0.1"_s}));

    // a failed refresh keeps the last addresses beside the error
    fake->fail = true;
    watcher->notifyChanged();
    QTRY_VERIFY(c->read(networkStateProvider).hasError());
    QCOMPARE(c->read(networkStateProvider).value()->localIps.first(), u"172.20.0.4"_s);
    // The listing error must not spread to the device, which still has a value built from the kept
    // addresses.
    const auto device = c->read(localDeviceProvider);
    QVERIFY(device.hasValue());
    QCOMPARE(*device.value()->ip, u"172.20.0.4"_s);
}

void TestLocalDevice::localDevice_data()
{
    QTest::addColumn<QList<NetworkInterfaceInfo>>("interfaces");
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<std::optional<QString>>("expectedModel");
    // Without any interface the device falls back to loopback, and an unset model becomes "Linux".
    QTest::newRow("no address") << QList<NetworkInterfaceInfo>() << std::optional<QString>() << u"127.0.0.1"_s
                                << std::optional<QString>(u"Linux"_s);
    QTest::newRow("first address, model setting")
        << QList<NetworkInterfaceInfo>{{u"eth0"_s, {u"10.0.0.7"_s}, false}} << std::optional<QString>(u"Tower"_s)
        << u"10.0.0.7"_s << std::optional<QString>(u"Tower"_s);
}

void TestLocalDevice::localDevice()
{
    QFETCH(QList<NetworkInterfaceInfo>, interfaces);
    QFETCH(std::optional<QString>, model);
    QFETCH(QString, ip);
    QFETCH(std::optional<QString>, expectedModel);
    TempEnv env;
    auto fake = std::make_shared<FakeInterfaces>();
    fake->list = interfaces;
    auto settings = receiverSettings(env, true);
    settings.deviceModel = model;
    auto c = container(settings, fake, std::make_shared<ConnectivityWatcher>());
    QTRY_VERIFY(c->read(localDeviceProvider).hasValue());
    const Device d = *c->read(localDeviceProvider).value();
    QCOMPARE(*d.ip, ip);
    QCOMPARE(d.version, u"2.1"_s);
    QCOMPARE(d.deviceModel, expectedModel);
    QCOMPARE(d.deviceType, DeviceType::desktop);
    QCOMPARE(d.fingerprint, testTlsPair(0).fingerprint);
    QCOMPARE(d.alias, u"Receiver"_s);
    QVERIFY(!d.download);
}

void TestLocalDevice::localDeviceFollowsServer()
{
    TempEnv env;
    auto settings = receiverSettings(env, false);
    QTcpServer squatter;
    // Occupies the configured port on loopback, the address the server is told to bind, so the
    // server has to move on to another one.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(settings.port)));
    auto c = container(settings, std::make_shared<FakeInterfaces>(), std::make_shared<ConnectivityWatcher>());
    // before the server runs: the settings' port
    QTRY_VERIFY(c->read(localDeviceProvider).hasValue());
    // The server may already be up by this read, so the configured port is only checked while the
    // lifecycle has no value yet.
    if (!c->read(serverLifecycleProvider).hasValue())
        QCOMPARE(c->read(localDeviceProvider).value()->port, settings.port);
    // The device must report the port really bound: with the configured port taken, that is the
    // next one up.
    QTRY_COMPARE(c->read(localDeviceProvider).value()->port, settings.port + 1);
    QCOMPARE(c->read(localDeviceProvider).value()->https, false);
}

QTEST_GUILESS_MAIN(TestLocalDevice)
#include "tst_localdevice.moc"
