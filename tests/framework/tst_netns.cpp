/*
 * Checks the simulated LAN, in which each host is a network namespace of its own. The tests reach
 * into a host in several ways: sockets opened for it, a function run inside it, a process started
 * in it, and the current thread entering it. Hosts are numbered from 1 and networks from 0. For
 * the process tests the executable can also start itself with a role name, which the main macro at
 * the end hands to role().
 */
#include "support/netns.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using varnesk::test::NetnsLan;

namespace {

const QString group = u"224.0.0.167"_s;

// Runs in the child process in place of the tests. The line printed for "echo" is what
// roleRunsInsideItsHost waits for, and an unknown name ends with exit code 2.
int role(const QString &name, const QStringList &arguments)
{
    if (name == u"echo"_s) {
        std::printf("role %s\n", qPrintable(arguments.join(u' ')));
        return 0;
    }
    return 2;
}

} // namespace

// The namespace LAN every multicast and scan test runs in.
class TestNetns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void multicastCrossesTheBridge_data()
    {
        QTest::addColumn<int>("network");
        QTest::newRow("first network") << 0;
        QTest::newRow("second network") << 1;
    }

    void multicastCrossesTheBridge()
    {
        QFETCH(int, network);
        NetnsLan lan(3, 2);
        VARNESK_REQUIRE_NETNS(lan);
        auto receiver = lan.bindUdp(2, 53317, group);
        auto bystander = lan.bindUdp(3, 53317, group);
        // Port 0 lets the system choose a free port. The sender joins no group, since sending to
        // one does not need membership.
        auto sender = lan.bindUdp(1, 0);
        QVERIFY(receiver && bystander && sender);
        // Interfaces are looked up inside the host: the test's own namespace has others.
        const int index = lan.runIn(1, [&] {
            return QNetworkInterface::interfaceIndexFromName(NetnsLan::interfaceName(network));
        });
        QVERIFY(index > 0);
        QNetworkDatagram datagram("hello", QHostAddress(group), 53317);
        // Fixes the outgoing interface. Without it the routing table would choose, and the "second
        // network" row could send over the first network.
        datagram.setInterfaceIndex(uint(index));
        QVERIFY(sender->writeDatagram(datagram) > 0);
        QTRY_VERIFY(receiver->hasPendingDatagrams());
        const QNetworkDatagram got = receiver->receiveDatagram();
        QCOMPARE(got.data(), "hello");
        // The source address differs per network, so this also proves that the datagram left
        // through the chosen interface.
        QCOMPARE(got.senderAddress().toString(), NetnsLan::address(1, network));
        // A second member of the group must get its own copy, which a datagram delivered to one
        // host only would not show.
        QTRY_VERIFY(bystander->hasPendingDatagrams());
    }

    void processRunsInsideItsHost()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        // The tool lists the IPv4 addresses of the namespace it runs in, so host 2's address must
        // appear and host 1's must not.
        QProcess *process = lan.start(2, u"ip"_s, {u"-4"_s, u"-o"_s, u"addr"_s, u"show"_s});
        QVERIFY(process->waitForFinished(10000));
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        QVERIFY2(output.contains(NetnsLan::address(2)), qPrintable(output));
        QVERIFY(!output.contains(NetnsLan::address(1)));
    }

    void roleRunsInsideItsHost()
    {
        NetnsLan lan(1);
        VARNESK_REQUIRE_NETNS(lan);
        QProcess *process = lan.start(1, QCoreApplication::applicationFilePath(),
                                      varnesk::test::roleArguments(u"echo"_s, {u"a"_s, u"b"_s}));
        const auto line = varnesk::test::waitForLine(*process, [](const QString &l) { return l.startsWith(u"role"_s); },
                                                     10000);
        QCOMPARE(line.value_or(QString()), u"role a b"_s);
    }

    void enteredThreadSeesOnlyItsHost()
    {
        NetnsLan lan(2);
        VARNESK_REQUIRE_NETNS(lan);
        // Opened before the thread enters host 1. A socket stays in the namespace it was created
        // in, so the server keeps listening in host 2 while the client below is created in host 1.
        auto server = lan.listenTcp(2);
        QVERIFY(server);
        lan.enter(1);
        QStringList addresses;
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            addresses << a.toString();
        QVERIFY2(addresses.contains(NetnsLan::address(1)), qPrintable(addresses.join(u", "_s)));
        QTcpSocket client;
        client.connectToHost(QHostAddress(NetnsLan::address(2)), server->serverPort());
        QVERIFY(client.waitForConnected(5000));
        QTRY_VERIFY(server->hasPendingConnections());
        QCOMPARE(server->nextPendingConnection()->peerAddress().toString(), NetnsLan::address(1));
        lan.leave();
        // The list still holds host 1's address from the first pass, which would make the final
        // check fail.
        addresses.clear();
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            addresses << a.toString();
        QVERIFY(!addresses.contains(NetnsLan::address(1)));
    }

    void teardownRemovesTheNamespaces()
    {
        // Declared outside the block because it is needed after lan has gone out of scope, when
        // its destructor must have removed the entry.
        QString name;
        {
            NetnsLan lan(1);
            VARNESK_REQUIRE_NETNS(lan);
            name = lan.hostName(1);
            QVERIFY(QFile::exists(u"/run/netns/"_s + name));
        }
        QVERIFY(!QFile::exists(u"/run/netns/"_s + name));
    }
};

VARNESK_TEST_MAIN_WITH_ROLES(TestNetns, role)
#include "tst_netns.moc"
