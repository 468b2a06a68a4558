/*
 * Runs the discovery provider in a container and watches its table of peers. Most cases use a
 * receiver that sees no network interface and put devices into the table by hand; one case sets up
 * two hosts in network namespaces and scans for real. A change of settings replaces the service
 * behind the provider, so the tests hold the old one by QPointer and wait until it is gone before
 * they look at the new table.
 */
#ifndef Q_MOC_RUN // moc cannot parse the concepts header the provider headers pull in
#include "framework/provider/asyncprovider.h"
#include "providers/discoveryproviders.h"
#include "providers/lanfixture.h"
#include "providers/networkproviders.h"
#include "providers/serverproviders.h"
#include "support/awaitresult.h"
#include "support/netns.h"
#include "support/peerserver.h"
#include "support/testtls.h"
#include "support/tempenv.h"
#endif

#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

// The peer answers from this very process: on a busy machine its turn can come late. The
// absent hosts of the LAN are refused at once, so the wide limit costs nothing.
DiscoveryTimings slowMachineTimings()
{
    DiscoveryTimings timings;
    timings.scanProbe = 30s;
    return timings;
}

// A receiver whose discovery sees no interface, so nothing leaves the machine.
struct Discovering
{
    // The order of these members matters: the settings take their inbox from env and the container
    // is built from the settings. They are destroyed in reverse, so env goes last.
    TempEnv env;
    SettingsState settings = receiverSettings(env, false);
    std::unique_ptr<ProviderContainer> container = receiverContainer(
        settings, {}, false,
        {interfaceListerProvider.overrideWithValue([] { return QList<NetworkInterfaceInfo>(); }),
         discoveryPaceProvider.overrideWithValue(DiscoveryPace{{}, {1ms, 1ms, 1ms}})});

    DiscoveryServiceNotifier &notifier() { return *container->notifier(discoveryServiceProvider); }

    // Waits for a running configuration once previous is gone.
    DiscoveryService *running(const QPointer<DiscoveryService> &previous = {})
    {
        // The first read sets the provider building; the polling below then sees how far it has
        // come.
        container->read(discoveryServiceProvider);
        // previous is a reference to the caller's QPointer, which turns null when the old service
        // is deleted. Without that condition the old state, still marked as started, could pass
        // for the new one. With no previous given the pointer is null from the start.
        auto started = [&] {
            const auto value = container->read(discoveryServiceProvider);
            return value.hasValue() && value.value()->started && !previous;
        };
        // After ten seconds the answer is null, which the callers check before they use the
        // service.
        if (!QTest::qWaitFor(started, 10000))
            return nullptr;
        return notifier().service();
    }
};

// The fingerprint follows from the alias ("bob" gives "FP-bob"), so different names are different
// peers. A device counts as offline here when it has no address.
Device found(const QString &alias, bool online = true)
{
    Device d;
    d.alias = alias;
    d.fingerprint = u"FP-"_s + alias;
    if (online)
        d.ip = u"10.0.0.9"_s;
    return d;
}

} // namespace

class TestDiscoveryProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both rows expect the same restart: the theme, which says nothing about the network, replaces
    // the service just as the alias does.
    void settingChangeRestartsWithEmptyTable_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("alias") << true;
        QTest::newRow("another setting") << false;
    }

    void settingChangeRestartsWithEmptyTable()
    {
        QFETCH(bool, renamed);
        Discovering d;
        QPointer<DiscoveryService> first = d.running();
        QVERIFY(first);
        QCOMPARE(first->multicast()->options().alias, d.settings.alias);
        QCOMPARE(first->multicast()->options().port, d.settings.port);
        // Puts a peer into the first table, so that the empty table after the restart shows it was
        // dropped and not just never filled.
        first->onDeviceDiscovered(found(u"peer"_s));
        QCOMPARE(d.container->read(discoveryServiceProvider).value()->peers.size(), 1);

        auto settings = d.settings;
        if (renamed)
            settings.alias = u"Renamed"_s;
        else
            settings.theme = ThemeMode::dark;
        d.container->set(testSettingsProvider, settings);
        DiscoveryService *second = d.running(first);
        QVERIFY(second);
        QVERIFY(d.container->read(discoveryServiceProvider).value()->peers.isEmpty());
        QCOMPARE(second->multicast()->options().alias, settings.alias);
    }

    void nearbyDevicesFollowTheTable()
    {
        Discovering d;
        DiscoveryService *service = d.running();
        QVERIFY(service);
        // Goes in neither by name nor by state. The expected list has the devices with an address
        // first, by name, and then aaron, who would lead by name alone but has none.
        for (const Device &device : {found(u"bob"_s), found(u"aaron"_s, false), found(u"Alice"_s), found(u"carol"_s)})
            service->onDeviceDiscovered(device);
        const auto nearby = d.container->read(nearbyDevicesProvider);
        QVERIFY(nearby.hasValue());
        QStringList aliases;
        for (const Device &device : *nearby.value())
            aliases << device.alias;
        QCOMPARE(aliases, (QStringList{u"Alice"_s, u"bob"_s, u"carol"_s, u"aaron"_s}));
    }

    // In namespaces: a scan started before a rebuild goes on and its find lands in the new table.
    void scanGoesOnAcrossARebuild()
    {
        test::NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        QVERIFY(lan.refuseAbsentHosts(1));
        TempEnv env;
        SettingsState settings = receiverSettings(env, true);
        lan.enter(2);
        // A socket stays in the network namespace it was created in, so this peer goes on
        // listening on host 2 after leave(). It uses the receiver's port and identity 1, which the
        // fingerprint check at the end looks for.
        test::PeerServer silent(1, QHostAddress::AnyIPv4, quint16(settings.port));
        silent.setInfoBoth(test::peerInfoBody(1));
        lan.leave();
        lan.enter(1);
        // Created inside host 1's namespace, and this thread stays there until the container is
        // gone, so the sockets it opens belong to that host.
        auto container = receiverContainer(settings, {}, false,
                                           {discoveryPaceProvider.overrideWithValue(DiscoveryPace{slowMachineTimings(), {1ms, 1ms, 1ms}})});
        container->read(discoveryServiceProvider);
        auto running = [&] {
            const auto value = container->read(discoveryServiceProvider);
            return value.hasValue() && value.value()->started;
        };
        QVERIFY(QTest::qWaitFor(running, 10000));
        // The scan needs a local address to know where to look; started before one is known it
        // would find no peer.
        QVERIFY(QTest::qWaitFor([&] {
            const auto network = container->read(networkStateProvider);
            return network.hasValue() && !network.value()->localIps.isEmpty();
        }, 5000));
        QPointer<DiscoveryService> before = container->notifier(discoveryServiceProvider)->service();

        // The scan is left running while the changed alias rebuilds the service. Only when the old
        // service is gone and the new one has started is its end awaited, so the peer it reports
        // has to be in the table that exists by then.
        auto scan = container->notifier(discoveryServiceProvider)->scan(true);
        settings.alias = u"Renamed"_s;
        container->set(testSettingsProvider, settings);
        QVERIFY(QTest::qWaitFor([&] { return !before && running(); }, 10000));
        awaitResult(std::move(scan));
        const auto table = container->read(discoveryServiceProvider);
        QCOMPARE(table.value()->peers.size(), 1);
        QCOMPARE(table.value()->peers.first().device.fingerprint, test::testTlsPair(1).fingerprint);
        // Taken down before leaving the namespace it worked in.
        container.reset();
        lan.leave();
    }

    void scanWhileRunningEnds()
    {
        // No local address on an empty interface list: the scan announces and ends.
        Discovering d;
        QVERIFY(d.running());
        // Waits for the interface list to be loaded, even though it is empty, so that the scan
        // works from a known state.
        QVERIFY(QTest::qWaitFor([&] { return d.container->read(networkStateProvider).hasValue(); }, 5000));
        awaitResult(d.notifier().scan(true));
        QVERIFY(d.container->read(discoveryServiceProvider).value()->peers.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryProviders)
#include "tst_discoveryproviders.moc"
