#include "core/discovery/discoveryservice.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "support/awaitresult.h"
#include "support/logcapture.h"
#include "support/netns.h"
#include "support/peerserver.h"
#include "support/testtls.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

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

// A whole device inside a namespace: its LAN server stand-in and its discovery. It prints each
// table change as "peers FP,FP", each registration it receives as "register", "listening" once
// its listener is bound and "sent N" once N rounds of datagrams have left; a line "announce" on
// its input starts a burst, as an announce tick does.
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
    test::LogCapture log;
    test::PeerServer server(index, QHostAddress::AnyIPv4, port);
    server.setInfoBoth(test::peerInfoBody(index));
    DiscoveryService service(c, hostInterfaces, [] { return QStringList(); }, std::make_shared<SubnetScanner>());
    const auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    QObject::connect(&service, &DiscoveryService::stateChanged, [&](const DiscoveryState &state) {
        QStringList fingerprints;
        for (const DiscoveredPeer &p : state.peers)
            fingerprints << p.device.fingerprint;
        say(u"peers "_s + fingerprints.join(u','));
    });
    static const Logger roleLog("DeviceRole");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        for (int i = 0; i < QByteArray(buffer, n).count("announce\n"); ++i)
            detached(service.multicast()->sendAnnouncement(), roleLog, u"Announcement"_s);
    });
    int registrations = 0;
    int rounds = 0;
    bool listening = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        while (registrations < server.registrations().size()) {
            ++registrations;
            say(u"register"_s);
        }
        if (!listening && log.count(u"MulticastDiscovery"_s, u"Bound UDP multicast"_s) > 0) {
            listening = true;
            say(u"listening"_s);
        }
        // A round's datagrams leave right after its log line, before this runs again.
        while (rounds < log.count(u"MulticastDiscovery"_s, u"Announcing via UDP multicast"_s))
            say(u"sent "_s + QString::number(++rounds));
    });
    watch.start(20);
    service.start();
    say(u"ready "_s + test::testTlsPair(index).fingerprint);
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

    // Bursts come from the announce tick as well as at start.
    void announceTickSendsBursts()
    {
        test::LogCapture log;
        auto c = config(0, 53317, true);
        c.multicast.burstWaits = {1ms, 1ms, 1ms};
        c.timings.announceInterval = 20ms;
        DiscoveryService service(c, noInterfaces, [] { return QStringList(); }, std::make_shared<SubnetScanner>());
        service.start();
        QTRY_VERIFY(log.count(u"MulticastDiscovery"_s, u"Announcing via UDP multicast"_s) >= 6);
    }

    // Announcements cost their sender a datagram and us a connection each when they ask for an
    // answer: 2,000 of them naming 500 ports of one host that accepts and never answers.
    void announcementFloodOpensFewConnections()
    {
        test::LogCapture log;
        DiscoveryService service(config(0, 53317, false), noInterfaces, [] { return QStringList(); },
                                 std::make_shared<SubnetScanner>());
        service.start();
        int open = 0;
        int peak = 0;
        int accepted = 0;
        std::vector<std::unique_ptr<QTcpServer>> ports;
        for (int i = 0; i < 500; ++i) {
            auto server = std::make_unique<QTcpServer>();
            QVERIFY(server->listen(QHostAddress::LocalHost));
            QTcpServer *raw = server.get();
            QObject::connect(raw, &QTcpServer::newConnection, raw, [&, raw] {
                while (QTcpSocket *socket = raw->nextPendingConnection()) {
                    ++accepted;
                    peak = qMax(peak, ++open);
                    QObject::connect(socket, &QAbstractSocket::disconnected, raw, [&] { --open; });
                }
            });
            ports.push_back(std::move(server));
        }
        for (int round = 0; round < 4; ++round) {
            for (const auto &server : ports) {
                service.multicast()->handleDatagram(
                    R"({"alias":"Flood","fingerprint":"FLOOD","version":"2.1","protocol":"http","announce":true,"port":)"
                        + QByteArray::number(server->serverPort()) + "}",
                    QHostAddress::LocalHost);
            }
        }
        // Every answer ends once its head is overdue; then nothing more is started.
        const auto ended = [&] { return log.count(u"DiscoveryHttpClient"_s, u"Register to Flood failed"_s); };
        QTRY_VERIFY_WITH_TIMEOUT(ended() >= 8 && open == 0, 30000);
        QVERIFY2(accepted == 8 && peak == 8 && ended() == 8,
                 qPrintable(u"accepted %1, at once %2, ended %3"_s.arg(accepted).arg(peak).arg(ended())));
    }

    // In namespaces: a running device lists a new one from the new one's first burst and
    // answers it by registration only, so the new one lists the running one at its next burst.
    // Bursts of the running device are sent on demand, so no step depends on how fast the
    // machine is.
    void devicesFindEachOther()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        // Bounds for waits that end at an event, not margins: a device starts by making its RSA
        // key, which takes long on a busy machine.
        constexpr int starting = 90'000;
        constexpr int events = 30'000;
        auto startDevice = [&](int host, int identityIndex, int intervalMs, int burstWaitMs, QString *fingerprint) {
            QProcess *process = lan.start(host, QCoreApplication::applicationFilePath(),
                                          test::roleArguments(u"device"_s, {QString::number(identityIndex), u"53317"_s,
                                                                            QString::number(intervalMs),
                                                                            QString::number(burstWaitMs)}));
            const auto ready = test::waitForLine(*process, [](const QString &l) { return l.startsWith(u"ready "_s); },
                                                 starting);
            *fingerprint = ready.value_or(QString()).mid(6);
            return process;
        };
        const auto line = [](const QString &text) { return [text](const QString &l) { return l == text; }; };
        // No tick during the test: the running device's only bursts are its start burst and the
        // one asked for below.
        QString runningFp;
        QProcess *running = startDevice(1, 0, 3'600'000, 10, &runningFp);
        QVERIFY(!runningFp.isEmpty());
        QVERIFY(test::waitForLine(*running, line(u"sent 3"_s), events));

        QString freshFp;
        QProcess *fresh = startDevice(2, 1, 3'600'000, 0, &freshFp);
        QVERIFY(!freshFp.isEmpty());
        QStringList freshLines;
        QVERIFY(test::waitForLine(*fresh, line(u"listening"_s), events, &freshLines));
        QVERIFY(test::waitForLine(*running, line(u"peers "_s + freshFp), events));
        QVERIFY(test::waitForLine(*fresh, line(u"register"_s), events, &freshLines));
        QVERIFY(!freshLines.contains(u"peers "_s + runningFp));

        running->write("announce\n");
        QVERIFY(test::waitForLine(*fresh, line(u"peers "_s + runningFp), events, &freshLines));
    }
};

VARNESK_TEST_MAIN_WITH_ROLES(TestDiscoveryService, deviceRole)
#include "tst_discoveryservice.moc"
