/*
 * Runs the HTTP discovery client against local servers and checks what it returns, which paths it
 * asks, what it logs and how many connections it opens. Most tests set up a peer, await one client
 * call and then compare the result with the peer's own record of requests, so a wrong fallback
 * shows even when the result looks right. TLS cases rest on two test key pairs: the peer serves
 * pair 0, the client holds pair 1, and a body that reports pair 1's fingerprint is therefore a
 * mismatch. The last tests need no network: they check the subnet address list and the scanner's
 * set of running subnets.
 */
#include "core/discovery/discoveryhttpclient.h"
#include "framework/async/completer.h"
#include "support/awaitresult.h"
#include "support/logcapture.h"
#include "support/peerserver.h"
#include "support/testtls.h"

#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace varnesk;
using test::PeerServer;

namespace {

// The client asks these in order, and the second only when the first gives no usable answer; the
// hit counts in the tests depend on that order.
const QByteArray v1 = "/api/trelvo/v1/info";
const QByteArray v2 = "/api/trelvo/v2/info";

// An empty fingerprint or version leaves its key out of the body altogether, which is how the rows
// below build an answer that lacks the field.
QByteArray info(const QString &fingerprint, const QString &version = u"2.1"_s)
{
    Json json = Json::object();
    json["alias"] = "Peer";
    if (!version.isEmpty())
        json["version"] = version.toStdString();
    // An explicit null, so each row that expects a device also shows that a null model doesn't
    // spoil the parse.
    json["deviceModel"] = nullptr;
    json["deviceType"] = "mobile";
    if (!fingerprint.isEmpty())
        json["fingerprint"] = fingerprint.toStdString();
    json["download"] = false;
    return serializeJson(json);
}

StoredSecurityContext identity(int index)
{
    const auto &pair = test::testTlsPair(index);
    return {QString::fromLatin1(pair.keyPem), QString(), QString::fromLatin1(pair.certificatePem), pair.fingerprint};
}

// A plain HTTP peer on 127.0.0.1 that answers 404 on the version 1 info path and body on the
// version 2 one, keeps connections alive and counts them.
class CountingPeer : public QObject
{
public:
    explicit CountingPeer(QByteArray body)
        : m_body(std::move(body))
    {
        // No port is given, so the system picks a free one; port() reads it back.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                ++open;
                connect(socket, &QAbstractSocket::disconnected, this, [this] { --open; });
                // One buffer per connection, kept alive by the handler that captures it: a request
                // head may arrive in pieces, and the unfinished part has to survive until the next
                // readyRead.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    qsizetype end = -1;
                    // Answers each complete head in the buffer, as one read may hold more than
                    // one. Cutting at the blank line is enough because these GET requests carry no
                    // body.
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        // The trailing space ends the path, so a longer path that merely begins
                        // with the version 2 one gets the 404.
                        const bool second = buffer->left(end).startsWith(QByteArray("GET " + v2 + " "));
                        buffer->remove(0, end + 4);
                        const QByteArray answer = second ? m_body : QByteArray("{}");
                        const QByteArray status = second ? "200 OK" : "404 Not Found";
                        // The length tells the client where the answer ends without the connection
                        // closing, and HTTP/1.1 keeps it open by default. Without it the next
                        // request could not reuse the connection.
                        socket->write(QByteArray("HTTP/1.1 " + status + "\r\nContent-Length: "
                                                 + QByteArray::number(answer.size()) + "\r\n\r\n" + answer));
                    }
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    // A running total that goes down only when a test resets it, whereas open falls again with
    // each disconnect.
    int connections = 0;
    int open = 0;

private:
    QByteArray m_body;
    QTcpServer m_server;
};

} // namespace

// Each slot with a _data twin runs once per row of that twin, and the values of a row must follow
// the order of its addColumn calls.
class TestDiscoveryHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void discover_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<int>("v1Status");
        QTest::addColumn<QByteArray>("v1Body");
        QTest::addColumn<int>("v2Status");
        QTest::addColumn<QByteArray>("v2Body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("v1Hits");
        QTest::addColumn<int>("v2Hits");

        // The peer serves pair 0's certificate in the HTTPS rows, so own matches what the client
        // sees in the handshake and other does not.
        const QString own = test::testTlsPair(0).fingerprint;
        const QString other = test::testTlsPair(1).fingerprint;
        // Each path is asked once, over HTTPS too.
        QTest::newRow("v1 answers, v2 not asked") << true << 200 << info(own) << 200 << info(own) << true
                                                  << u"2.1"_s << 1 << 0;
        QTest::newRow("v1 404, then v2") << true << 404 << QByteArray("{}") << 200 << info(own, u"1.0"_s) << true
                                         << u"1.0"_s << 1 << 1;
        // The version 2 body has no version key, and the device is still expected to carry 1.0,
        // the fallback for a missing version.
        QTest::newRow("v1 500, then v2") << true << 500 << QByteArray() << 200 << info(own, QString()) << true
                                         << u"1.0"_s << 1 << 1;
        // A parsed answer without a fingerprint is final: version 2 would have given a good one
        // here, yet it must get 0 hits.
        QTest::newRow("no fingerprint ends the probe") << true << 200 << info(QString()) << 200 << info(own)
                                                       << false << QString() << 1 << 0;
        QTest::newRow("fingerprint of another certificate") << true << 200 << info(other) << 200 << info(own)
                                                            << false << QString() << 1 << 0;
        QTest::newRow("fingerprint in lower case") << true << 200 << info(own.toLower()) << 404 << QByteArray()
                                                   << true << u"2.1"_s << 1 << 0;
        // Without TLS there is no certificate to compare with, so the reported fingerprint is
        // accepted as it stands.
        QTest::newRow("plain HTTP takes what it is told") << false << 200 << info(other) << 404 << QByteArray()
                                                          << true << u"2.1"_s << 1 << 0;
        QTest::newRow("v1 body not JSON, then v2") << false << 200 << QByteArray("<html>") << 200 << info(own)
                                                   << true << u"2.1"_s << 1 << 1;
        QTest::newRow("v1 body not UTF-8, then v2") << false << 200 << QByteArray("{\"alias\":\"\xff\"}") << 200
                                                    << info(own) << true << u"2.1"_s << 1 << 1;
        // Dropping the closing brace, adding a pad of 70 * 1024 = 71,680 bytes and closing again
        // keeps the JSON valid, so only its size, above 65,536 bytes, can make the client turn to
        // version 2.
        QTest::newRow("v1 body over 64 KiB, then v2 404")
            << false << 200 << (info(own).chopped(1) + ",\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\"}") << 404
            << QByteArray() << false << QString() << 1 << 1;
    }

    void discover()
    {
        QFETCH(bool, https);
        QFETCH(int, v1Status);
        QFETCH(QByteArray, v1Body);
        QFETCH(int, v2Status);
        QFETCH(QByteArray, v2Body);
        QFETCH(bool, found);
        QFETCH(QString, version);
        QFETCH(int, v1Hits);
        QFETCH(int, v2Hits);

        // The argument picks the TLS pair the peer serves; -1 makes it speak plain HTTP.
        PeerServer peer(https ? 0 : -1);
        peer.setInfo(v1, v1Status, v1Body);
        peer.setInfo(v2, v2Status, v2Body);
        DiscoveryHttpClient client(identity(1));
        const auto device = test::awaitResult(client.discover(https, u"127.0.0.1"_s, peer.port(), 2000ms));
        QCOMPARE(device.has_value(), found);
        // The hits are compared before the early return, so rows that find nothing also prove
        // which paths were asked.
        QCOMPARE(peer.hits(v1), v1Hits);
        QCOMPARE(peer.hits(v2), v2Hits);
        if (!found)
            return;
        QCOMPARE(device->ip, u"127.0.0.1"_s);
        QCOMPARE(device->port, peer.port());
        QCOMPARE(device->https, https);
        QCOMPARE(device->version, version);
        QCOMPARE(device->alias, u"Peer"_s);
        QCOMPARE(device->deviceType, DeviceType::mobile);
        QCOMPARE(device->discoveryMethods, QSet<DiscoveryMethod>{HttpDiscovery{u"127.0.0.1"_s}});
    }

    // The peer reports pair 1 but serves pair 0. In the logged text the reported fingerprint is
    // the expected one and the served certificate's is the one got, at debug level and once, for
    // the version 1 address.
    void failedAttemptsAreLoggedAtFine()
    {
        test::LogCapture log;
        PeerServer peer(0);
        peer.setInfoBoth(info(test::testTlsPair(1).fingerprint));
        DiscoveryHttpClient client(identity(1));
        QVERIFY(!test::awaitResult(client.discover(true, u"127.0.0.1"_s, peer.port(), 2000ms)));
        const QString url = u"https://127.0.0.1:"_s + QString::number(peer.port()) + u"/api/trelvo/v1/info"_s;
        const QString reported = test::testTlsPair(1).fingerprint, served = test::testTlsPair(0).fingerprint;
        QCOMPARE(log.count(u"DiscoveryHttpClient"_s, u"Info "_s + url + u" failed: Bad state: Fingerprint mismatch for 127.0.0.1: expected "_s
                               + reported + u", got "_s + served,
                           QtDebugMsg),
                 1);
    }

    void unansweredAddressesEndEmpty_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("connection refused") << false;
        QTest::newRow("accepts and never answers") << true;
    }

    void unansweredAddressesEndEmpty()
    {
        QFETCH(bool, listening);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Read before the close, since a closed server no longer has a port. Closing it then gives
        // an address that refuses connections; left open, the attempt can only end by the 200 ms
        // timeout.
        const quint16 port = silent.serverPort();
        if (!listening)
            silent.close();
        DiscoveryHttpClient client;
        QVERIFY(!test::awaitResult(client.discover(false, u"127.0.0.1"_s, port, 200ms)));
    }

    // The two requests of a probe share a connection, and a scan shares its connections among
    // all its probes rather than opening one or two per host; they close when the scan ends.
    void probesReuseConnections()
    {
        // This peer's 404 on version 1 forces a second request, so a total of one connection
        // proves that both requests shared it.
        CountingPeer peer(info(u"ABC"_s));
        DiscoveryHttpClient client;
        QVERIFY(test::awaitResult(client.discover(false, u"127.0.0.1"_s, peer.port(), 10'000ms)));
        QCOMPARE(peer.connections, 1);
        // The disconnect reaches the peer through the event loop, hence the retrying compare.
        QTRY_COMPARE(peer.open, 0);

        peer.connections = 0;
        int found = 0;
        // The same address 20 times, so every probe lands on one peer and its counter sees the
        // whole scan. One connection per host would make 20 and one per request 40; the test
        // accepts anything below 20.
        const QStringList hosts(20, u"127.0.0.1"_s);
        test::awaitResult(client.scan(false, hosts, [&](const Device &) { ++found; }, peer.port()));
        QVERIFY(found > 0);
        QVERIFY2(peer.connections < hosts.size(), qPrintable(QString::number(peer.connections)));
        QTRY_COMPARE(peer.open, 0);
    }

    void registerWith_data()
    {
        QTest::addColumn<QString>("announcerVersion");
        QTest::addColumn<QString>("announcerFingerprint");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("delivered");
        // This is the certificate the peer serves, so an announcer naming it passes the pin. The
        // announcer's version, not the sender's own 2.1, decides the register path.
        const QString fp = test::testTlsPair(0).fingerprint;
        QTest::newRow("v2 announcer") << u"2.1"_s << fp << QByteArray("/api/trelvo/v2/register") << true;
        QTest::newRow("v1 announcer") << u"1.0"_s << fp << QByteArray("/api/trelvo/v1/register") << true;
        QTest::newRow("pin compares ignoring case") << u"2.1"_s << fp.toLower() << QByteArray("/api/trelvo/v2/register")
                                                    << true;
        QTest::newRow("certificate not the announcer's")
            << u"2.1"_s << test::testTlsPair(1).fingerprint << QByteArray("/api/trelvo/v2/register") << false;
    }

    void registerWith()
    {
        QFETCH(QString, announcerVersion);
        QFETCH(QString, announcerFingerprint);
        QFETCH(QByteArray, path);
        QFETCH(bool, delivered);
        test::LogCapture log;
        PeerServer peer(0);
        Device announcer;
        announcer.ip = u"127.0.0.1"_s;
        announcer.port = peer.port();
        announcer.https = true;
        announcer.version = announcerVersion;
        announcer.fingerprint = announcerFingerprint;
        announcer.alias = u"Announcer"_s;
        RegisterDto registration;
        registration.alias = u"Me"_s;
        registration.version = u"2.1"_s;
        registration.fingerprint = test::testTlsPair(1).fingerprint;
        registration.port = 53317;
        registration.protocol = ProtocolType::https;
        registration.download = false;

        DiscoveryHttpClient client(identity(1));
        QCOMPARE(test::awaitResult(client.registerWith(registration, announcer)), delivered);
        // On a mismatch the count must be 0: the registration may not reach a peer whose
        // certificate is not the announced one.
        QCOMPARE(peer.hits(path), delivered ? 1 : 0);
        QCOMPARE(log.count(u"DiscoveryHttpClient"_s, u"Register to Announcer failed: "_s, QtDebugMsg), delivered ? 0 : 1);
        // Reading the received body back and comparing it whole checks every field that takes part
        // in the comparison, without fixing the JSON's layout.
        if (delivered)
            QCOMPARE(RegisterDto::deserialize(peer.registrations().first()), registration);
    }

    void registerToNobodyOnlyLogs()
    {
        test::LogCapture log;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        Device announcer;
        announcer.ip = u"127.0.0.1"_s;
        announcer.port = closed.serverPort();
        announcer.version = u"2.1"_s;
        announcer.alias = u"Gone"_s;
        // Closed only after its port was copied into the announcer, so the registration goes to a
        // port where nobody listens and must end as false plus one log line, not as an exception.
        closed.close();
        DiscoveryHttpClient client;
        QVERIFY(!test::awaitResult(client.registerWith(RegisterDto{}, announcer)));
        QCOMPARE(log.count(u"DiscoveryHttpClient"_s, u"Register to Gone failed: "_s, QtDebugMsg), 1);
    }

    void scanFindsWhatAnswers()
    {
        PeerServer peer(-1);
        peer.setInfoBoth(info(u"ABC"_s));
        DiscoveryHttpClient client;
        QList<Device> found;
        // The peer answers on the middle address only, so a host that fails before it or after it
        // must not end the scan.
        const QStringList hosts{u"127.0.0.2"_s, u"127.0.0.1"_s, u"127.0.0.3"_s};
        test::awaitResult(client.scan(false, hosts, [&](const Device &d) { found.append(d); }, peer.port()));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().ip, u"127.0.0.1"_s);
        QCOMPARE(found.first().fingerprint, u"ABC"_s);
    }

    void subnetHostsLeaveOutTheLocalAddress_data()
    {
        QTest::addColumn<QString>("localIp");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // All 256 values of the last part, 0 and 255 included, less the local one: 256 - 1 = 255
        // hosts.
        QTest::newRow("middle") << u"192.168.1.7"_s << 255 << u"192.168.1.0"_s << u"192.168.1.255"_s;
        QTest::newRow("network address itself") << u"10.0.0.0"_s << 255 << u"10.0.0.1"_s << u"10.0.0.255"_s;
        QTest::newRow("not an address") << u"nowhere"_s << 0 << QString() << QString();
    }

    void subnetHostsLeaveOutTheLocalAddress()
    {
        QFETCH(QString, localIp);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QStringList hosts = subnetHosts(localIp);
        QCOMPARE(hosts.size(), count);
        QVERIFY(!hosts.contains(localIp));
        // first() and last() must not be called on an empty list, which is what the row without a
        // valid address yields.
        if (count) {
            QCOMPARE(hosts.first(), first);
            QCOMPARE(hosts.last(), last);
        }
    }

    void overlappingScansProbeASubnetOnce()
    {
        SubnetScanner scanner;
        QStringList probed;
        Completer<void> gate;
        auto probe = [&](QStringList hosts) -> QCoro::Task<void> {
            probed << hosts.first().section(u'.', 0, 2);
            auto open = gate.future();
            co_await open;
        };
        // A QCoro task runs at once up to its first suspension, so both scans have called their
        // probes and stand at the gate when probed is checked. The second finds 10.1.1 still under
        // way and probes just 10.2.2.
        auto first = scanner.scanSubnets({u"10.1.1.5"_s}, probe);
        auto second = scanner.scanSubnets({u"10.1.1.5"_s, u"10.2.2.5"_s}, probe);
        QCOMPARE(probed, (QStringList{u"10.1.1"_s, u"10.2.2"_s}));
        QVERIFY(scanner.isScanning(u"10.1.1.5"_s));
        // Nothing may be awaited before this: both probes wait on the gate, and awaiting a scan
        // first would never return.
        gate.complete();
        test::awaitResult(std::move(first));
        test::awaitResult(std::move(second));
        QVERIFY(!scanner.isScanning(u"10.1.1.5"_s));
        QVERIFY(!scanner.isScanning(u"10.2.2.5"_s));
    }

    void failedSubnetScanLeavesTheSetAndReachesTheCaller()
    {
        SubnetScanner scanner;
        auto probe = [](QStringList) -> QCoro::Task<void> {
            throw StateError(u"no identity"_s);
            // Never reached, but it makes the lambda a coroutine, so the exception is held in the
            // task and surfaces where the scan awaits it.
            co_return;
        };
        QVERIFY_THROWS_EXCEPTION(StateError, test::awaitResult(scanner.scanSubnets({u"10.1.1.5"_s}, probe)));
        // The entry has to go on failure too, since a subnet left in the set would be skipped by
        // later scans.
        QVERIFY(!scanner.isScanning(u"10.1.1.5"_s));
    }
};

// The client's sockets and timers need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestDiscoveryHttpClient)
#include "tst_discoveryhttpclient.moc"
