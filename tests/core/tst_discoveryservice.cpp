#include "core/discovery/discoveryservice.h"
#include "support/awaitresult.h"
#include "support/netns.h"
#include "support/peerserver.h"
#include "support/testtls.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace varnesk;
using test::NetnsLan;

namespace {

QCoro::Task<QList<NetworkInterfaceInfo>> hostInterfaces(std::optional<QStringList>, std::optional<QStringList>)
{
    co_return lanInterfaceList();
}

QCoro::Task<QList<NetworkInterfaceInfo>> noInterfaces(std::optional<QStringList>, std::optional<QStringList>)
{
    co_return {};
}

StoredSecurityContext identity(int index)
{
    const auto &pair = test::testTlsPair(index);
    return {QString::fromLatin1(pair.keyPem), QString(), QString::fromLatin1(pair.certificatePem), pair.fingerprint};
}

DiscoveryServiceConfig config(int identityIndex, qint64 port, bool https)
{
    DiscoveryServiceConfig c;
    c.multicast.alias = u"Device "_s + QString::number(identityIndex);
    c.multicast.https = https;
    c.multicast.port = port;
    c.multicast.fingerprint = test::testTlsPair(identityIndex).fingerprint;
    c.securityContext = identity(identityIndex);
    c.scanPort = port;
    c.scanHttps = https;
    return c;
}

Device peer(const QString &fingerprint)
{
    Device d;
    d.ip = u"10.0.0.2"_s;
    d.fingerprint = fingerprint;
    d.alias = fingerprint;
    return d;
}

// A whole device inside a namespace: its LAN server stand-in and its discovery, printing each
// table change as "peers FP,FP" and each registration it receives as "register".
int deviceRole(const QString &role, const QStringList &arguments)
{
    if (role != u"device"_s)
        return 2;
    const int index = arguments.value(0).toInt();
    const quint16 port = quint16(arguments.value(1).toUInt());
    auto c = config(index, port, true);
    c.timings.announceInterval = std::chrono::milliseconds(arguments.value(2).toInt());
    const auto burstWait = std::chrono::milliseconds(arguments.value(3).toInt());
    if (burstWait.count() > 0)
        c.multicast.burstWaits = {burstWait, burstWait, burstWait};
    test::PeerServer server(index, QHostAddress::AnyIPv4, port);
    server.setInfoBoth(test::peerInfoBody(index));
    DiscoveryService service(c, hostInterfaces, [] { return QStringList(); }, std::make_shared<SubnetScanner>());
    QObject::connect(&service, &DiscoveryService::stateChanged, [](const DiscoveryState &state) {
        QStringList fingerprints;
        for (const DiscoveredPeer &p : state.peers)
            fingerprints << p.device.fingerprint;
        std::printf("peers %s\n", qPrintable(fingerprints.join(u',')));
        std::fflush(stdout);
    });
    int registrations = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        while (registrations < server.registrations().size()) {
            ++registrations;
            std::printf("register\n");
            std::fflush(stdout);
        }
    });
    watch.start(20);
    service.start();
    std::printf("ready %s\n", qPrintable(test::testTlsPair(index).fingerprint));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

class TestDiscoveryService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expiryFollowsTheClock_data()
    {
        QTest::addColumn<int>("tickAfterSeconds");
        QTest::addColumn<int>("remaining");
        QTest::newRow("tick at 119 s") << 119 << 1;
        QTest::newRow("tick at 120 s") << 120 << 1;
        QTest::newRow("tick at 121 s") << 121 << 0;
    }

    void expiryFollowsTheClock()
    {
        QFETCH(int, tickAfterSeconds);
        QFETCH(int, remaining);
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        DiscoveryService service(config(0, 53317, true), noInterfaces, [] { return QStringList(); },
                                 std::make_shared<SubnetScanner>(), [&] { return now; });
        service.start();
        service.onDeviceDiscovered(peer(u"P"_s));
        QCOMPARE(service.state().peers.size(), 1);
        now = now.addSecs(tickAfterSeconds);
        service.expirePeers();
        QCOMPARE(service.state().peers.size(), remaining);
        QVERIFY(service.state().started);
    }

    void nothingIsTakenBeforeStartOrAfterDispose()
    {
        DiscoveryService service(config(0, 53317, true), noInterfaces, [] { return QStringList(); },
                                 std::make_shared<SubnetScanner>());
        service.onDeviceDiscovered(peer(u"P"_s));
        QVERIFY(service.state().peers.isEmpty());
        QVERIFY(!service.state().started);
        service.start();
        service.dispose();
        service.onDeviceDiscovered(peer(u"P"_s));
        QVERIFY(service.state().peers.isEmpty());
    }

    void scanWithoutProbing_data()
    {
        QTest::addColumn<QStringList>("localIps");
        QTest::addColumn<bool>("peerKnown");
        QTest::newRow("no local address") << QStringList() << false;
        QTest::newRow("a peer is known") << QStringList{u"10.0.0.5"_s} << true;
    }

    void scanWithoutProbing()
    {
        QFETCH(QStringList, localIps);
        QFETCH(bool, peerKnown);
        auto c = config(0, 53317, true);
        c.multicast.burstWaits = {1ms, 1ms, 1ms};
        c.timings.scanSettle = 1ms;
        auto scanner = std::make_shared<SubnetScanner>();
        DiscoveryService service(c, noInterfaces, [=] { return localIps; }, scanner);
        service.start();
        if (peerKnown)
            service.onDeviceDiscovered(peer(u"P"_s));
        auto scan = service.scan();
        for (const QString &ip : localIps)
            QVERIFY(!scanner->isScanning(ip));
        test::awaitResult(std::move(scan));
    }

    void listenerFailureIsKept()
    {
        DiscoveryService service(
            config(0, 53317, true),
            [](std::optional<QStringList>, std::optional<QStringList>) -> QCoro::Task<QList<NetworkInterfaceInfo>> {
                throw SocketException(u"no interface list"_s);
                co_return {};
            },
            [] { return QStringList(); }, std::make_shared<SubnetScanner>());
        service.start();
        QTRY_VERIFY(service.state().error.has_value());
        QVERIFY(service.state().error->contains(u"no interface list"_s));
        QVERIFY(service.state().started);
    }

    // In namespaces: a peer that never announces is found by the scan, once for two scans.
    void scanFindsASilentPeerOnce()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        lan.enter(2);
        test::PeerServer silent(1, QHostAddress::AnyIPv4);
        silent.setInfoBoth(test::peerInfoBody(1));
        lan.leave();
        lan.enter(1);
        auto c = config(0, silent.port(), true);
        c.multicast.burstWaits = {1ms, 1ms, 1ms};
        auto scanner = std::make_shared<SubnetScanner>();
        DiscoveryService service(c, hostInterfaces, [] { return QStringList{NetnsLan::address(1)}; }, scanner);
        service.start();
        auto first = service.scan(true);
        test::awaitResult(service.scan(true));
        // The second found the subnet under way and probed nothing: it ended while the first
        // still waits on the addresses that never answer.
        QVERIFY(!first.isReady());
        test::awaitResult(std::move(first));
        QCOMPARE(service.state().peers.size(), 1);
        const Device found = service.state().peers.first().device;
        QCOMPARE(found.fingerprint, test::testTlsPair(1).fingerprint);
        QCOMPARE(found.ip, NetnsLan::address(2));
        QCOMPARE(found.discoveryMethods, QSet<DiscoveryMethod>{HttpDiscovery{NetnsLan::address(2)}});
    }

    // In namespaces: a running device lists a new one from its first burst; the new one lists
    // the running one at that device's next burst, since a registration records nobody.
    void devicesFindEachOther()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        const int interval = 3000;
        auto startDevice = [&](int host, int identityIndex, int burstWaitMs, QString *fingerprint) {
            QProcess *process = lan.start(host, QCoreApplication::applicationFilePath(),
                                          test::roleArguments(u"device"_s, {QString::number(identityIndex), u"53317"_s,
                                                                            QString::number(interval),
                                                                            QString::number(burstWaitMs)}));
            const auto ready = test::waitForLine(*process, [](const QString &l) { return l.startsWith(u"ready "_s); },
                                                 20000);
            *fingerprint = ready.value_or(QString()).mid(6);
            return process;
        };
        // The running device's start burst is over at once, so its next burst is an interval away.
        QString runningFp;
        QProcess *running = startDevice(1, 0, 10, &runningFp);
        QVERIFY(!runningFp.isEmpty());

        QElapsedTimer clock;
        clock.start();
        QString freshFp;
        QProcess *fresh = startDevice(2, 1, 0, &freshFp);
        QVERIFY(!freshFp.isEmpty());
        QVERIFY(test::waitForLine(*running, [&](const QString &l) { return l == u"peers "_s + freshFp; }, 5000));
        QStringList freshLines;
        QVERIFY(test::waitForLine(*fresh, [](const QString &l) { return l == u"register"_s; }, 5000, &freshLines));
        QVERIFY(!freshLines.contains(u"peers "_s + runningFp));
        QVERIFY(test::waitForLine(*fresh, [&](const QString &l) { return l == u"peers "_s + runningFp; },
                                  interval + 3000, &freshLines));
        QVERIFY2(clock.elapsed() <= interval + 3000, qPrintable(QString::number(clock.elapsed())));
    }
};

VARNESK_TEST_MAIN_WITH_ROLES(TestDiscoveryService, deviceRole)
#include "tst_discoveryservice.moc"
