/*
 * Hands datagrams directly to a MulticastDiscoveryService and checks which of them yield a device,
 * which get a registration answer and how those answers are limited. A test calls
 * handleDatagram(), the deviceFound signal lands in the harness's spy, and the register callback
 * records the call and then suspends on a gate. Opening the gate with release() lets the answers
 * end, so a test decides how many are in flight at a time. Time comes from a variable in the
 * harness, so cooldowns pass without waiting. The last two tests cover a repeated listener start
 * and an interface listing that throws.
 */
#include "core/discovery/multicastdiscoveryservice.h"
#include "framework/async/completer.h"
#include "support/logcapture.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

// QSignalSpy keeps signal arguments as QVariant, and datagram() takes the Device back out with
// value<Device>().
Q_DECLARE_METATYPE(varnesk::Device)

namespace {

// The service's own fingerprint, by which it recognises its own datagrams. The rows of
// datagram_data() spell the same text inside raw JSON, so both must change together.
const QString self = u"SELF0123"_s;

MulticastDiscoveryOptions options()
{
    MulticastDiscoveryOptions o;
    o.alias = u"Here"_s;
    o.deviceInfo = {DeviceType::desktop, u"Linux"_s};
    o.https = false;
    // Differs from the 5000 used in the datagrams, so a device that shows 4000 proves that a
    // missing port was filled in from these options.
    o.port = 4000;
    o.fingerprint = self;
    return o;
}

// Lists nothing, so a listener started with it has no interface to bind and the test needs no
// network.
QCoro::Task<QList<NetworkInterfaceInfo>> noInterfaces(std::optional<QStringList>, std::optional<QStringList>)
{
    co_return {};
}

struct Registration
{
    RegisterDto dto;
    Device announcer;
};

// Takes a pointer, not a value: the lambda reads the time anew on each call and so sees the test
// move it. The pointed-to time must outlive the service.
MulticastDiscoveryOptions optionsAt(const std::chrono::steady_clock::time_point *now)
{
    MulticastDiscoveryOptions o = options();
    o.clock = [now] { return *now; };
    return o;
}

// A service whose registration answers are recorded and held open until release(), on a clock
// the test moves.
struct Harness
{
    // Starts at the clock's epoch. Like the other members the callback uses, it stands before the
    // service because members are destroyed in reverse order, and so it is still there while the
    // service goes away.
    std::chrono::steady_clock::time_point now;
    QList<Registration> registrations;
    // Counts answers that have got past the gate, over all releases, so it can be compared with
    // the total of registrations.
    int ended = 0;
    // What the answers under way report when released: whether the announcer answered.
    bool answered = true;
    Completer<void> gate;
    // The callback captures this and the clock holds the address of now, so a Harness must stay
    // where it was built.
    MulticastDiscoveryService service{optionsAt(&now), noInterfaces,
                                      [this](RegisterDto dto, Device announcer) -> QCoro::Task<bool> {
                                          // Recorded before the first suspension, so a test sees
                                          // the answer as soon as announce() returns, while it is
                                          // still in flight.
                                          registrations.append({dto, announcer});
                                          // The future is taken before suspending, so an answer
                                          // keeps waiting on the gate it started with even after
                                          // release() has put a new one in place.
                                          auto open = gate.future();
                                          co_await open;
                                          ++ended;
                                          co_return answered;
                                      }};
    QSignalSpy found{&service, &MulticastDiscoveryService::deviceFound};

    // Ends every answer under way.
    void release()
    {
        gate.complete();
        // A fresh gate holds back the answers that start after this release; with the completed
        // one they would run straight through.
        gate = {};
        QTRY_COMPARE(ended, registrations.size());
    }

    // An announcement asking for an answer from "address:port".
    void announce(const QString &from)
    {
        service.handleDatagram(R"({"alias":"Peer","fingerprint":"PEER","announce":true,"port":)"
                                   + from.section(u':', 1).toLatin1() + "}",
                               QHostAddress(from.section(u':', 0, 0)));
    }
};

QStringList announcers(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << u"10.0.0.2:"_s + QString::number(5000 + i);
    return list;
}

} // namespace

class TestMulticastDatagrams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The columns after "registers" are compared only when a device is expected, so rejected rows
    // carry fillers there. A rejected row whose name starts with "own" is expected to be dropped
    // without a warning, any other rejected row with one.
    void datagram_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("yieldsDevice");
        QTest::addColumn<bool>("registers");
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<bool>("https");

        const QByteArray base = R"("alias":"Peer","fingerprint":"PEER","deviceType":"mobile")";
        // The extra text has to bring its own leading comma; an empty one leaves just the base
        // fields.
        auto object = [&](const QByteArray &more) -> QByteArray { return "{" + base + more + "}"; };

        QTest::newRow("announce true") << object(R"(,"version":"2.1","port":5000,"protocol":"https","announce":true)")
                                       << true << true << u"2.1"_s << qint64(5000) << true;
        // Either flag alone is enough to ask for an answer.
        QTest::newRow("announcement true") << object(R"(,"version":"2.1","port":5000,"announcement":true)")
                                           << true << true << u"2.1"_s << qint64(5000) << false;
        QTest::newRow("both flags false") << object(R"(,"version":"2.1","announcement":false,"announce":false)")
                                          << true << false << u"2.1"_s << qint64(4000) << false;
        // A message without a version counts as 1.0, while port and protocol fall back to the
        // service's own 4000 and http.
        QTest::newRow("no flags, no port or protocol: ours") << object("") << true << false << u"1.0"_s
                                                             << qint64(4000) << false;
        QTest::newRow("own fingerprint") << QByteArray(R"({"alias":"Here","fingerprint":"SELF0123","announce":true})")
                                         << false << false << QString() << qint64(0) << false;
        QTest::newRow("own fingerprint in other case is another device")
            << QByteArray(R"({"alias":"Here","fingerprint":"self0123"})") << true << false << u"1.0"_s
            << qint64(4000) << false;
        // The bytes ff and fe occur in no valid UTF-8 text, so the otherwise complete message is
        // rejected as a whole.
        QTest::newRow("not UTF-8") << QByteArray("{\"alias\":\"\xff\xfe\",\"fingerprint\":\"PEER\",\"announce\":true}")
                                   << false << false << QString() << qint64(0) << false;
        QTest::newRow("not JSON") << QByteArray("hello") << false << false << QString() << qint64(0) << false;
        QTest::newRow("not an object") << QByteArray("[1,2]") << false << false << QString() << qint64(0) << false;
        QTest::newRow("no alias") << QByteArray(R"({"fingerprint":"PEER","announce":true})") << false << false
                                  << QString() << qint64(0) << false;
        QTest::newRow("no fingerprint") << QByteArray(R"({"alias":"Peer","announce":true})") << false << false
                                        << QString() << qint64(0) << false;
        // A port of the wrong type rejects the message; it isn't treated like a missing port,
        // which would give 4000.
        QTest::newRow("port of the wrong type") << object(R"(,"port":"5000")") << false << false << QString()
                                                << qint64(0) << false;
    }

    void datagram()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, yieldsDevice);
        QFETCH(bool, registers);
        QFETCH(QString, version);
        QFETCH(qint64, port);
        QFETCH(bool, https);

        test::LogCapture log;
        Harness h;
        h.service.handleDatagram(datagram, QHostAddress(u"10.1.2.3"_s));

        // For "not JSON" this is true and one warning is due; for "own fingerprint" it is false
        // and the log must stay quiet.
        const bool malformed = !yieldsDevice && !QString::fromLatin1(QTest::currentDataTag()).startsWith(u"own"_s);
        QCOMPARE(log.count(u"MulticastDiscovery"_s, u"Malformed multicast message"_s, QtWarningMsg), malformed ? 1 : 0);
        QCOMPARE(h.found.size(), yieldsDevice ? 1 : 0);
        QCOMPARE(h.registrations.size(), registers ? 1 : 0);
        if (!yieldsDevice)
            return;
        const auto device = h.found.first().first().value<Device>();
        QCOMPARE(device.ip, u"10.1.2.3"_s);
        QCOMPARE(device.version, version);
        QCOMPARE(device.port, port);
        QCOMPARE(device.https, https);
        QCOMPARE(device.discoveryMethods, QSet<DiscoveryMethod>{MulticastDiscovery{}});
        if (registers) {
            // The callback gets the same device the signal carried, plus a description of
            // ourselves to send to it.
            QCOMPARE(h.registrations.first().announcer, device);
            QCOMPARE(h.registrations.first().dto, h.service.registration());
        }
    }

    void registrationCarriesTheAnnouncedValues()
    {
        Harness h;
        const RegisterDto r = h.service.registration();
        QCOMPARE(r.alias, u"Here"_s);
        QCOMPARE(r.version, u"2.1"_s);
        QCOMPARE(r.deviceModel, u"Linux"_s);
        QCOMPARE(r.deviceType, DeviceType::desktop);
        QCOMPARE(r.fingerprint, self);
        QCOMPARE(r.port, 4000);
        QCOMPARE(r.protocol, ProtocolType::http);
        QCOMPARE(r.download, false);
    }

    // Answers go to at most 8 announcers at once, one per address and port: a flood of
    // announcements cannot make us open a connection for each.
    void answersInFlightAreLimited_data()
    {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<int>("registrations");
        QTest::newRow("same announcer three times") << QStringList{u"10.0.0.2:5000"_s, u"10.0.0.2:5000"_s, u"10.0.0.2:5000"_s} << 1;
        QTest::newRow("same address, another port") << QStringList{u"10.0.0.2:5000"_s, u"10.0.0.2:5001"_s} << 2;
        QTest::newRow("two addresses") << QStringList{u"10.0.0.2:5000"_s, u"10.0.0.3:5000"_s} << 2;
        QTest::newRow("eight announcers") << announcers(8) << 8;
        QTest::newRow("twelve announcers") << announcers(12) << 8;
    }

    void answersInFlightAreLimited()
    {
        QFETCH(QStringList, from);
        QFETCH(int, registrations);
        // The gate stays shut through the whole loop, so all accepted answers are in flight
        // together. The limit applies to answers only: deviceFound still fires for every datagram.
        Harness h;
        for (const QString &announcer : from)
            h.announce(announcer);
        QCOMPARE(h.found.size(), from.size());
        QCOMPARE(h.registrations.size(), registrations);

        // Once the answers have ended, those left out for want of room are answered at their
        // next announcement; those answered are not, on an unchanged clock.
        h.release();
        // Each announcer speaks once in this round. With twelve, eight are already recorded and
        // the other four bring the total to 12. A row with more than sixteen distinct announcers
        // would need another round, as this one also has room for just eight.
        const QSet<QString> unique(from.cbegin(), from.cend());
        for (const QString &announcer : unique)
            h.announce(announcer);
        QCOMPARE(h.registrations.size(), int(unique.size()));
    }

    // One answer per address and port per 3 s, so the three datagrams of one burst (2.6 s) get
    // one and the next burst its own; after a failed answer the next announcement gets one at once.
    void anAnnouncerIsAnsweredOncePerCooldown_data()
    {
        QTest::addColumn<bool>("firstAnswered");
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("answeredAgain");
        QTest::newRow("at once") << true << 0 << false;
        QTest::newRow("1 s later, the same burst") << true << 1'000 << false;
        // This row and the next pin the boundary: 2999 ms is still too early, 3000 ms is enough.
        QTest::newRow("2.999 s later") << true << 2'999 << false;
        QTest::newRow("3 s later") << true << 3'000 << true;
        QTest::newRow("an hour later") << true << 3'600'000 << true;
        QTest::newRow("failed, at once") << false << 0 << true;
        QTest::newRow("failed, 1 s later") << false << 1'000 << true;
    }

    void anAnnouncerIsAnsweredOncePerCooldown()
    {
        QFETCH(bool, firstAnswered);
        QFETCH(int, laterMs);
        QFETCH(bool, answeredAgain);
        Harness h;
        // Must be set before release(), because the callback reads it only after passing the gate.
        h.answered = firstAnswered;
        h.announce(u"10.0.0.2:5000"_s);
        h.release();
        // The first answer began and ended at one clock reading, so the rows hold whether the 3 s
        // count from its start or its end.
        h.now += std::chrono::milliseconds(laterMs);
        h.announce(u"10.0.0.2:5000"_s);
        QCOMPARE(h.registrations.size(), answeredAgain ? 2 : 1);
        QCOMPARE(h.found.size(), 2);
    }

    void secondStartListenerIsRefused()
    {
        test::LogCapture log;
        Harness h;
        QVERIFY(h.service.startListener());
        QVERIFY(!h.service.startListener());
        QCOMPARE(log.count(u"MulticastDiscovery"_s, u"Multicast listener already running"_s, QtInfoMsg), 1);
    }

    void failedInterfaceListingEndsTheListener()
    {
        MulticastDiscoveryService service(
            options(),
            [](std::optional<QStringList>, std::optional<QStringList>) -> QCoro::Task<QList<NetworkInterfaceInfo>> {
                throw SocketException(u"no interfaces today"_s);
                // Never reached, but its presence makes the lambda a coroutine, so the exception
                // is delivered through the awaited task and not thrown at the call.
                co_return {};
            },
            [](RegisterDto, Device) -> QCoro::Task<bool> { co_return true; });
        // Both spies are connected before the start, so even a signal sent from within
        // startListener() would be counted. The start itself still returns true; the failure is
        // reported through the signals.
        QSignalSpy failed(&service, &MulticastDiscoveryService::listenerFailed);
        QSignalSpy closed(&service, &MulticastDiscoveryService::listenerClosed);
        QVERIFY(service.startListener());
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(u"no interfaces today"_s));
        QCOMPARE(closed.size(), 1);
        QVERIFY(!service.isListening());
    }
};

QTEST_GUILESS_MAIN(TestMulticastDatagrams)
#include "tst_multicastdatagrams.moc"
