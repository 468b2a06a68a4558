/*
 * Runs the service over real UDP sockets between hosts made of network namespaces. Each test
 * builds a NetnsLan, opens any peer sockets it needs and enters host 1 before it creates the
 * service, so the service's sockets belong to that host. Traffic is checked both ways: bursts are
 * read by a socket in host 2, and a datagram written by host 2 must come out as a device and, if
 * it asks for one, an answer. The remaining tests restart the listener and give it groups or
 * interfaces it can't use.
 */
#include "core/discovery/multicastdiscoveryservice.h"
#include "support/logcapture.h"
#include "support/netns.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace varnesk;
using varnesk::test::NetnsLan;

Q_DECLARE_METATYPE(varnesk::Device)

namespace {

// The group the test sockets join. options() doesn't set a group, so these tests rely on the
// service's default being this same one.
const QString group = u"224.0.0.167"_s;

// A network namespace belongs to a thread, so this lists the interfaces of whichever host the
// calling thread has entered. Use it after lan.enter().
QCoro::Task<QList<NetworkInterfaceInfo>> hostInterfaces(std::optional<QStringList>, std::optional<QStringList>)
{
    co_return lanInterfaceList();
}

MulticastDiscoveryOptions options(const QString &fingerprint)
{
    MulticastDiscoveryOptions o;
    o.alias = u"Lan host"_s;
    // The missing model must appear in the announcement as a JSON null, not be left out.
    o.deviceInfo = {DeviceType::desktop, std::nullopt};
    o.https = true;
    // Differs from the multicast port 53317, which shows whether a device's port came from its
    // datagram or was filled in from here.
    o.port = 53320;
    o.fingerprint = fingerprint;
    return o;
}

// The callback keeps a reference, so the list must outlive the service; the tests declare it first
// for that reason. It reports each announcer as answered.
MulticastDiscoveryService::RegisterAnswer recordInto(QList<Device> &registered)
{
    return [&registered](RegisterDto, Device announcer) -> QCoro::Task<bool> {
        registered.append(announcer);
        co_return true;
    };
}

struct Arrival
{
    // Time of reading on the caller's clock, which can be slightly later than the real arrival.
    qint64 atMs;
    QNetworkDatagram datagram;
};

// Runs the event loop until count datagrams are in or the time is up. It may return fewer after a
// timeout, or more because each poll drains the socket, so callers check the size themselves.
QList<Arrival> collect(QUdpSocket &socket, const QElapsedTimer &clock, int count, int timeoutMs)
{
    QList<Arrival> arrivals;
    (void)QTest::qWaitFor([&] {
        while (socket.hasPendingDatagrams())
            arrivals.append({clock.elapsed(), socket.receiveDatagram()});
        return arrivals.size() >= count;
    }, timeoutMs);
    return arrivals;
}

} // namespace

// Multicast discovery on a LAN of network namespaces: the test's own thread sits in host 1.
class TestMulticastLan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void burstSendsThreeDatagramsAtItsWaits()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        // Bound before the burst begins, since a multicast datagram sent before the socket has
        // joined is lost to it.
        auto receiver = lan.bindUdp(2, multicastPort, group);
        QVERIFY(receiver);
        lan.enter(1);
        test::LogCapture log;
        MulticastDiscoveryService service(options(u"HOST1"_s), hostInterfaces, {});

        QElapsedTimer clock;
        clock.start();
        // The task starts running at the call and is awaited only after collect(), whose event
        // loop drives it. Awaiting it first would stamp all three datagrams with the time the
        // burst ended.
        auto burst = service.sendAnnouncement();
        const QList<Arrival> arrivals = collect(*receiver, clock, 3, 6000);
        QCoro::waitFor(std::move(burst));
        const qint64 ended = clock.elapsed();

        QCOMPARE(arrivals.size(), 3);
        // Running totals of the waits: 100, then 500 more, then 2000 more.
        const qint64 expected[] = {100, 600, 2600};
        for (int i = 0; i < 3; ++i) {
            // Timers count whole milliseconds.
            QVERIFY2(arrivals[i].atMs >= expected[i] - 1, qPrintable(QString::number(arrivals[i].atMs)));
            // The 400 ms of slack is less than the smallest gap between datagrams, so the windows
            // can't overlap: the first must be in before 500, the second no earlier than 599.
            QVERIFY2(arrivals[i].atMs < expected[i] + 400, qPrintable(QString::number(arrivals[i].atMs)));
            QCOMPARE(arrivals[i].datagram.senderAddress().toString(), NetnsLan::address(1));
        }
        QVERIFY(ended >= 2600 - 1);

        const Json json = Json::parse(arrivals[0].datagram.data().toStdString());
        QStringList keys;
        for (const auto &item : json.items())
            keys << QString::fromStdString(item.key());
        // Comparing lists pins the order of the fields as well as their names.
        QCOMPARE(keys, (QStringList{u"alias"_s, u"version"_s, u"deviceModel"_s, u"deviceType"_s, u"fingerprint"_s,
                                    u"port"_s, u"protocol"_s, u"download"_s, u"announcement"_s, u"announce"_s}));
        QCOMPARE(json["alias"], "Lan host");
        QCOMPARE(json["version"], "2.1");
        QVERIFY(json["deviceModel"].is_null());
        QCOMPARE(json["deviceType"], "desktop");
        QCOMPARE(json["port"], 53320);
        QCOMPARE(json["protocol"], "https");
        QCOMPARE(json["download"], false);
        QCOMPARE(json["announcement"], true);
        QCOMPARE(json["announce"], true);
        QCOMPARE(arrivals[1].datagram.data(), arrivals[0].datagram.data());
        // One line per round of the burst.
        QCOMPARE(log.count(u"MulticastDiscovery"_s, u"Announcing via UDP multicast"_s, QtInfoMsg), 3);
    }

    void everyInterfaceSendsItsOwnCopies()
    {
        // Two hosts with two interfaces each, so a burst of three rounds makes six datagrams.
        NetnsLan lan(2, 2);
        VARNESK_REQUIRE_NETNS(lan);
        auto receiver = lan.bindUdp(2, multicastPort, group);
        QVERIFY(receiver);
        lan.enter(1);
        auto o = options(u"HOST1"_s);
        // Cuts the burst from 2.6 s to about 30 ms; timing isn't checked here.
        o.burstWaits = {10ms, 10ms, 10ms};
        QList<Device> registered;
        MulticastDiscoveryService service(o, hostInterfaces, recordInto(registered));
        QVERIFY(service.startListener());
        QTRY_COMPARE(service.boundSocketCount(), 2);

        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(service.sendAnnouncement());
        // The burst is already over, so the copies are waiting in the socket and their arrival
        // times mean nothing.
        const QList<Arrival> arrivals = collect(*receiver, clock, 6, 3000);
        QMap<QString, int> bySender;
        for (const Arrival &a : arrivals)
            ++bySender[a.datagram.senderAddress().toString()];
        // Each copy leaves by its own interface, so each carries that interface's address.
        QCOMPARE(bySender.value(NetnsLan::address(1, 0)), 3);
        QCOMPARE(bySender.value(NetnsLan::address(1, 1)), 3);
    }

    void listenerTurnsAnnouncementsIntoDevices_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("registrations");
        QTest::newRow("announce asks for an answer")
            << QByteArray(R"({"alias":"Two","fingerprint":"HOST2","port":53317,"announce":true})") << 1 << 1;
        QTest::newRow("no flags, no port") << QByteArray(R"({"alias":"Two","fingerprint":"HOST2"})") << 1 << 0;
        QTest::newRow("own announcement") << QByteArray(R"({"alias":"One","fingerprint":"HOST1","announce":true})")
                                          << 0 << 0;
    }

    void listenerTurnsAnnouncementsIntoDevices()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, devices);
        QFETCH(int, registrations);
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        // Port 0 lets the system pick a free one; the sender's port plays no part in the checks.
        auto sender = lan.bindUdp(2, 0);
        auto witness = lan.bindUdp(1, multicastPort, group);
        QVERIFY(sender && witness);
        lan.enter(1);
        test::LogCapture log;
        QList<Device> registered;
        MulticastDiscoveryService service(options(u"HOST1"_s), hostInterfaces, recordInto(registered));
        QSignalSpy found(&service, &MulticastDiscoveryService::deviceFound);
        QVERIFY(service.startListener());
        QTRY_COMPARE(service.boundSocketCount(), 1);
        QCOMPARE(log.count(u"MulticastDiscovery"_s, u"Bound UDP multicast (0.0.0.0:53317)"_s, QtInfoMsg), 1);

        QVERIFY(sender->writeDatagram(datagram, QHostAddress(group), multicastPort) > 0);
        // The witness shares the port, so once it has the datagram the service has had its turn.
        QTRY_VERIFY(witness->hasPendingDatagrams());
        QTRY_COMPARE(found.size(), devices);
        // A row that expects no device passes the check above at once, before a wrong signal could
        // arrive. One more turn of the event loop gives it the chance to show up.
        QCoreApplication::processEvents();
        QCOMPARE(found.size(), devices);
        QCOMPARE(registered.size(), registrations);
        if (devices) {
            const auto device = found.first().first().value<Device>();
            QCOMPARE(device.ip, NetnsLan::address(2));
            QCOMPARE(device.alias, u"Two"_s);
            // The first row names its port, 53317; the row without one gets the service's own
            // 53320.
            QCOMPARE(device.port, datagram.contains("53317") ? 53317 : 53320);
        }
    }

    void restartClosesAndBindsAgain()
    {
        NetnsLan lan(1);
        VARNESK_REQUIRE_NETNS(lan);
        lan.enter(1);
        auto o = options(u"HOST1"_s);
        o.rebindDelay = 50ms;
        MulticastDiscoveryService service(o, hostInterfaces, {});
        QSignalSpy closed(&service, &MulticastDiscoveryService::listenerClosed);
        QVERIFY(service.startListener());
        QTRY_COMPARE(service.boundSocketCount(), 1);
        service.restartListener();
        // Checked before the event loop runs again: restartListener() closes the sockets within
        // the call, and the new one is bound only after rebindDelay.
        QCOMPARE(service.boundSocketCount(), 0);
        QTRY_COMPARE(service.boundSocketCount(), 1);
        service.stopListener();
        QCOMPARE(service.boundSocketCount(), 0);
        // The one signal comes from the stop; a restart doesn't count as closing the listener.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!service.isListening());
    }

    void unusableInterfaceOrGroupIsSkipped_data()
    {
        QTest::addColumn<QString>("groupText");
        QTest::addColumn<bool>("bogusInterface");
        QTest::newRow("group that is no address") << u"not-an-ip"_s << false;
        QTest::newRow("interface that does not exist") << group << true;
    }

    void unusableInterfaceOrGroupIsSkipped()
    {
        QFETCH(QString, groupText);
        QFETCH(bool, bogusInterface);
        NetnsLan lan(1);
        VARNESK_REQUIRE_NETNS(lan);
        lan.enter(1);
        test::LogCapture log;
        auto o = options(u"HOST1"_s);
        o.multicastGroup = groupText;
        o.burstWaits = {1ms, 1ms, 1ms};
        NetworkInterfaceLister lister = hostInterfaces;
        if (bogusInterface) {
            // Replaces the real list with an interface host 1 doesn't have, so the group is valid
            // and only the binding can fail.
            lister = [](std::optional<QStringList>, std::optional<QStringList>) -> QCoro::Task<QList<NetworkInterfaceInfo>> {
                co_return QList<NetworkInterfaceInfo>{{u"gone0"_s, {u"10.9.9.9"_s}, false, 9999}};
            };
        }
        MulticastDiscoveryService service(o, lister, {});
        // Starting succeeds although nothing can be bound; the failure shows only in the log and
        // the socket count.
        QVERIFY(service.startListener());
        const QString warning = bogusInterface ? u"Could not bind UDP multicast on [10.9.9.9]"_s
                                               : u"Could not bind UDP multicast on ["_s + NetnsLan::address(1) + u']';
        QTRY_COMPARE(log.count(u"MulticastDiscovery"_s, warning, QtWarningMsg), 1);
        QCOMPARE(service.boundSocketCount(), 0);
        QCoro::waitFor(service.sendAnnouncement());
        // The burst tries to bind for itself and adds one warning, not one for each of its three
        // rounds. The rounds are still logged with no socket to send on.
        QCOMPARE(log.count(u"MulticastDiscovery"_s, warning, QtWarningMsg), 2);
        QCOMPARE(log.count(u"MulticastDiscovery"_s, u"Announcing via UDP multicast"_s, QtInfoMsg), 3);
    }
};

QTEST_GUILESS_MAIN(TestMulticastLan)
#include "tst_multicastlan.moc"
