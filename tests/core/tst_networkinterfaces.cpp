/*
 * Checks how local addresses are filtered and ranked, and two small display helpers for devices.
 * Most cases pass in a lister with fixed interfaces, so results don't depend on the machine;
 * platformListHasNoLoopback() alone reads the real ones. The pieces build on each other: patterns
 * decide which interfaces are kept, and the local address list is then put in ranked order with
 * the wifi address in front.
 */
#include "core/network/deviceui.h"
#include "core/network/networkinterfaces.h"
#include "support/awaitresult.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

// The test tables use these types as columns, and QtTest stores column values by metatype.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

class TestNetworkInterfaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rank_data();
    void rank();
    void filter_data();
    void filter();
    void interfaces_data();
    void interfaces();
    void localIpsTakeWifiFromIgnoredInterface();
    void platformListHasNoLoopback();
    void deviceUi();
};

void TestNetworkInterfaces::rank_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<std::optional<QString>>("wifi");
    QTest::addColumn<QStringList>("expected");
    const QStringList three{u"10.0.0.1"_s, u"192.168.1.20"_s, u"172.17.0.5"_s};
    QTest::newRow("no wifi") << three << std::optional<QString>()
                             << QStringList{u"192.168.1.20"_s, u"172.17.0.5"_s, u"10.0.0.1"_s};
    QTest::newRow("wifi first") << three << std::optional<QString>(u"172.17.0.5"_s)
                                << QStringList{u"172.17.0.5"_s, u"192.168.1.20"_s, u"10.0.0.1"_s};
    // The .1 rule wins over the wifi rule. The wifi address is also added here although the list
    // doesn't contain it.
    QTest::newRow("wifi ending in .1 goes last")
        << QStringList{u"192.168.1.20"_s, u"10.0.0.5"_s} << std::optional<QString>(u"192.168.1.1"_s)
        << QStringList{u"192.168.1.20"_s, u"10.0.0.5"_s, u"192.168.1.1"_s};
    QTest::newRow("wifi alone") << QStringList() << std::optional<QString>(u"10.1.1.1"_s)
                                << QStringList{u"10.1.1.1"_s};
    // What counts is the whole last part, not the final digit.
    QTest::newRow(".11 is ordinary") << QStringList{u"10.0.0.1"_s, u"10.0.0.11"_s} << std::optional<QString>()
                                     << QStringList{u"10.0.0.11"_s, u"10.0.0.1"_s};
    QTest::newRow("nothing") << QStringList() << std::optional<QString>() << QStringList();
}

void TestNetworkInterfaces::rank()
{
    QFETCH(QStringList, addresses);
    QFETCH(std::optional<QString>, wifi);
    QFETCH(QStringList, expected);
    QCOMPARE(rankIpAddresses(addresses, wifi), expected);
}

void TestNetworkInterfaces::filter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("matches");
    QTest::newRow("two stars") << u"192.168.*.*"_s << u"192.168.0.7"_s << true;
    QTest::newRow("two stars, long parts") << u"192.168.*.*"_s << u"192.168.10.200"_s << true;
    // Each star needs something to match, and here the second has nothing left.
    QTest::newRow("too short") << u"192.168.*.*"_s << u"192.168.0"_s << false;
    QTest::newRow("anchored") << u"192.168.*.*"_s << u"10.192.168.0.1"_s << false;
    // The dots must be escaped, since a bare dot in a regular expression would accept the letters.
    QTest::newRow("dot is a dot") << u"10.0.0.1"_s << u"10a0b0c1"_s << false;
    QTest::newRow("exact") << u"10.0.0.1"_s << u"10.0.0.1"_s << true;
}

void TestNetworkInterfaces::filter()
{
    QFETCH(QString, filter);
    QFETCH(QString, address);
    QFETCH(bool, matches);
    QCOMPARE(buildRegExpFromIpFilter(filter).match(address).hasMatch(), matches);
}

void TestNetworkInterfaces::interfaces_data()
{
    QTest::addColumn<std::optional<QStringList>>("whitelist");
    QTest::addColumn<std::optional<QStringList>>("blacklist");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("ignoredLogs");
    // No list and an empty list differ: without a whitelist every interface passes, while an empty
    // one matches nothing and so ignores them all.
    const auto none = std::optional<QStringList>();
    QTest::newRow("no filters") << none << none << QStringList{u"eth0"_s, u"docker0"_s} << QStringList();
    QTest::newRow("empty whitelist ignores all")
        << std::optional<QStringList>(QStringList()) << none << QStringList()
        << QStringList{u"Ignore network interface eth0 ([192.168.1.20, fe80::1])"_s,
                       u"Ignore network interface docker0 ([172.17.0.1])"_s};
    QTest::newRow("blacklist") << none << std::optional<QStringList>(QStringList{u"172.17.*.*"_s})
                               << QStringList{u"eth0"_s}
                               << QStringList{u"Ignore network interface docker0 ([172.17.0.1])"_s};
    // One matching address is enough to keep an interface: eth0 passes though its fe80::1 fits no
    // pattern. docker0 is dropped by the whitelist alone, as the blacklist doesn't cover
    // 172.17.0.1.
    QTest::newRow("whitelist first")
        << std::optional<QStringList>(QStringList{u"192.168.*.*"_s})
        << std::optional<QStringList>(QStringList{u"10.*.*.*"_s}) << QStringList{u"eth0"_s}
        << QStringList{u"Ignore network interface docker0 ([172.17.0.1])"_s};
}

void TestNetworkInterfaces::interfaces()
{
    QFETCH(std::optional<QStringList>, whitelist);
    QFETCH(std::optional<QStringList>, blacklist);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, ignoredLogs);
    const InterfaceLister lister = [] {
        return QList<NetworkInterfaceInfo>{{u"eth0"_s, {u"192.168.1.20"_s, u"fe80::1"_s}, false},
                                           {u"docker0"_s, {u"172.17.0.1"_s}, false}};
    };
    // Has to come before the call. QtTest fails the test if an announced message never appears, so
    // this also checks that each ignored interface is logged.
    for (const auto &line : ignoredLogs)
        QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
    // The blacklist comes before the whitelist, the reverse of the table's columns. Both have the
    // same type, so a swap would compile.
    const auto result = test::awaitResult(getNetworkInterfaces(lister, blacklist, whitelist));
    QStringList names;
    for (const auto &i : result)
        names.append(i.name);
    QCOMPARE(names, allowed);
}

void TestNetworkInterfaces::localIpsTakeWifiFromIgnoredInterface()
{
    const InterfaceLister lister = [] {
        return QList<NetworkInterfaceInfo>{{u"eth0"_s, {u"10.0.0.1"_s, u"10.0.0.5"_s, u"fd00::5"_s}, false},
                                           {u"wlan0"_s, {u"192.168.7.9"_s}, true},
                                           {u"eth1"_s, {u"10.0.0.5"_s}, false}};
    };
    QTest::ignoreMessage(QtInfoMsg, "Ignore network interface wlan0 ([192.168.7.9])");
    const auto ips = test::awaitResult(
        getLocalIps(lister, std::optional<QStringList>(QStringList{u"192.168.*.*"_s}), std::nullopt));
    QCOMPARE(ips, (QStringList{u"192.168.7.9"_s, u"10.0.0.5"_s, u"10.0.0.1"_s}));
}

// Depends on the machine it runs on, and passes without checking anything if no interface is
// listed.
void TestNetworkInterfaces::platformListHasNoLoopback()
{
    for (const auto &iface : lanInterfaceList()) {
        QVERIFY(!iface.addresses.isEmpty());
        QVERIFY(!iface.addresses.contains(u"127.0.0.1"_s));
        for (const auto &a : iface.addresses)
            QVERIFY2(!QHostAddress(a).isLinkLocal(), qPrintable(a));
    }
}

void TestNetworkInterfaces::deviceUi()
{
    Device device;
    // A device counts as online only once it has a non-empty address; a default device and an
    // empty string both fail.
    QVERIFY(!DeviceUiExt::online(device));
    device.ip = QString();
    QVERIFY(!DeviceUiExt::online(device));
    device.ip = u"10.0.0.2"_s;
    QVERIFY(DeviceUiExt::online(device));
    device.deviceType = DeviceType::server;
    // Icons are strings of a single character, looked up by device type.
    QCOMPARE(DeviceUiExt::icon(device), QString(QChar(0xE153)));
    device.deviceType = DeviceType::mobile;
    QCOMPARE(DeviceUiExt::icon(device), QString(QChar(0xE163)));
}

QTEST_GUILESS_MAIN(TestNetworkInterfaces)
#include "tst_networkinterfaces.moc"
