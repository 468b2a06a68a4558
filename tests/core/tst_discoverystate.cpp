/*
 * Checks the functions that turn one discovery state into the next: adding a sighting, dropping
 * peers not seen lately, and listing the devices in order. A state is built by passing sightings
 * through withSighting and assigning the returned value back, because a change is reported through
 * an optional result. Time is handed in as an argument, so the tests pick their own instants and
 * never wait. Qt Test runs each test slot once per row that its _data partner adds, and the column
 * names there must match the QFETCH names.
 */
#include "core/discovery/discoverystate.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// A fixed instant that the other times are counted from, so no result depends on the machine's
// clock.
const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

// Leaving out the address and method gives an online multicast device; passing std::nullopt as ip
// gives one with no address.
Device peer(const QString &fingerprint, const QString &alias, std::optional<QString> ip = u"10.0.0.2"_s,
            DiscoveryMethod method = MulticastDiscovery{})
{
    Device d;
    d.ip = std::move(ip);
    d.version = u"2.1"_s;
    d.port = 53317;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.discoveryMethods = {method};
    return d;
}

QStringList aliases(const QList<Device> &devices)
{
    QStringList out;
    for (const Device &d : devices)
        out << d.alias;
    return out;
}

} // namespace

class TestDiscoveryState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expiry_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("seen 10 s ago") << qint64(10'000) << true;
        QTest::newRow("119 s") << qint64(119'000) << true;
        QTest::newRow("exactly 120 s") << qint64(120'000) << true;
        QTest::newRow("just over 120 s") << qint64(120'001) << false;
        QTest::newRow("130 s") << qint64(130'000) << false;
    }

    void expiry()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, kept);
        DiscoveryState state = *withSighting({}, peer(u"OLD"_s, u"old"_s), start);
        // NEW is sighted at the very instant of the check, so its age is 0 and it survives in each
        // row; what differs is OLD, whose age is ageMs.
        state = *withSighting(state, peer(u"NEW"_s, u"new"_s), start.addMSecs(ageMs));
        const auto next = withoutExpired(state, start.addMSecs(ageMs));
        if (kept) {
            QVERIFY2(!next, "nothing dropped leaves the value untouched");
        } else {
            QVERIFY(next);
            QCOMPARE(next->peers.size(), 1);
            QCOMPARE(next->peers.first().device.fingerprint, u"NEW"_s);
        }
    }

    void sightings_data()
    {
        QTest::addColumn<QList<Device>>("sightings");
        QTest::addColumn<QStringList>("fingerprints");
        QTest::addColumn<QString>("firstAlias");
        QTest::addColumn<int>("firstMethods");

        const Device multicast = peer(u"A"_s, u"alice"_s, u"10.0.0.2"_s);
        Device scanned = peer(u"A"_s, u"Alice 2"_s, u"10.0.0.9"_s, HttpDiscovery{u"10.0.0.9"_s});
        scanned.port = 53318;
        QTest::newRow("one peer") << QList<Device>{multicast} << QStringList{u"A"_s} << u"alice"_s << 1;
        QTest::newRow("multicast then scan: both methods, later fields")
            << QList<Device>{multicast, scanned} << QStringList{u"A"_s} << u"Alice 2"_s << 2;
        QTest::newRow("same sighting twice keeps one method")
            << QList<Device>{multicast, multicast} << QStringList{u"A"_s} << u"alice"_s << 1;
        QTest::newRow("new key goes last, old key keeps its place")
            << QList<Device>{multicast, peer(u"B"_s, u"bob"_s), scanned} << QStringList{u"A"_s, u"B"_s}
            << u"Alice 2"_s << 2;
        QTest::newRow("no fingerprint is dropped")
            << QList<Device>{peer(QString(), u"nobody"_s), multicast} << QStringList{u"A"_s} << u"alice"_s << 1;
    }

    void sightings()
    {
        QFETCH(QList<Device>, sightings);
        QFETCH(QStringList, fingerprints);
        QFETCH(QString, firstAlias);
        QFETCH(int, firstMethods);
        DiscoveryState state;
        QDateTime now = start;
        for (const Device &d : sightings) {
            // The clock moves on for a dropped sighting too. The lastSeen check below relies on
            // each row ending with a sighting of A: for multicast, bob, scanned, A is last seen at
            // start + 3 s.
            now = now.addSecs(1);
            if (auto next = withSighting(state, d, now))
                state = *next;
        }
        QStringList seen;
        for (const DiscoveredPeer &p : state.peers)
            seen << p.device.fingerprint;
        QCOMPARE(seen, fingerprints);
        const DiscoveredPeer *first = state.peer(fingerprints.first());
        QVERIFY(first);
        QCOMPARE(first->device.alias, firstAlias);
        QCOMPARE(first->device.discoveryMethods.size(), firstMethods);
        QCOMPARE(first->lastSeen, now);
        // Two methods occur just in the rows that hold scanned, so its address and port must have
        // replaced those of multicast.
        if (firstMethods == 2) {
            QCOMPARE(first->device.ip, u"10.0.0.9"_s);
            QCOMPARE(first->device.port, 53318);
        }
    }

    void order_data()
    {
        QTest::addColumn<QList<Device>>("devices");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("by lower-case alias")
            << QList<Device>{peer(u"1"_s, u"bob"_s), peer(u"2"_s, u"Alice"_s), peer(u"3"_s, u"carol"_s)}
            << QStringList{u"Alice"_s, u"bob"_s, u"carol"_s};
        // No address and an empty one both count as offline, so zed comes first and aaron and abe
        // follow by alias.
        QTest::newRow("online before offline")
            << QList<Device>{peer(u"1"_s, u"aaron"_s, std::nullopt), peer(u"2"_s, u"zed"_s),
                             peer(u"3"_s, u"abe"_s, u""_s)}
            << QStringList{u"zed"_s, u"aaron"_s, u"abe"_s};
    }

    void order()
    {
        QFETCH(QList<Device>, devices);
        QFETCH(QStringList, expected);
        DiscoveryState state;
        for (const Device &d : devices)
            state = *withSighting(state, d, start);
        QCOMPARE(aliases(nearbyDevices(state)), expected);
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryState)
#include "tst_discoverystate.moc"
