// The LAN server on the protocol's own ports, in a network namespace of this test's own: the
// single-instance guard holds 127.0.0.1:53318, so a server that finds 53317 taken cannot bind
// all addresses on 53318 and goes on to 53319.

#ifndef Q_MOC_RUN // moc cannot parse the concepts header the provider headers pull in
#include "desktop/singleinstance.h"
#include "providers/lanfixture.h"
#include "providers/serverproviders.h"
#include "support/awaitresult.h"
#include "support/ownnetns.h"
#include "support/rawhttpclient.h"
#include "support/tempenv.h"
#endif

#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

// Each row occupies some of the ports, starts a server configured for 53317, then checks both the
// port it reports and that an HTTP request to that port is answered.
class TestServerPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portAfterTheTakenOnes_data()
    {
        QTest::addColumn<bool>("guardHeld");
        QTest::addColumn<bool>("defaultTaken");
        QTest::addColumn<int>("port");
        QTest::newRow("all free") << false << false << 53317;
        QTest::newRow("53317 taken") << false << true << 53318;
        QTest::newRow("53317 taken, guard running") << true << true << 53319;
        // The guard alone does not move the server, because 53317 is still free and is tried
        // first.
        QTest::newRow("guard running") << true << false << 53317;
    }

    void portAfterTheTakenOnes()
    {
        // Outside a private namespace, programs on the host could hold these fixed ports and
        // change the outcome.
        if (!inOwnNetworkNamespace())
            QSKIP("needs a network namespace of its own (root and iproute2) for the protocol's ports");
        QFETCH(bool, guardHeld);
        QFETCH(bool, defaultTaken);
        QFETCH(int, port);
        // Declared outside the if, so that a held guard keeps its port until the request at the
        // end is done.
        std::unique_ptr<SingleInstance> guard;
        if (guardHeld) {
            guard = std::make_unique<SingleInstance>([] {});
            QCOMPARE(awaitResult(guard->acquire()), SingleInstance::Outcome::Held);
            QCOMPARE(guard->serverPort(), SingleInstance::defaultPort);
        }
        QTcpServer other;
        // Listens on the same wildcard address the server is given below, so the two collide on
        // 53317.
        if (defaultTaken)
            QVERIFY(other.listen(QHostAddress::AnyIPv4, 53317));
        TempEnv env;
        SettingsState settings = receiverSettings(env, false);
        settings.port = 53317;
        auto container = receiverContainer(
            settings, {}, false, {serverBindAddressProvider.overrideWithValue(QHostAddress(QHostAddress::AnyIPv4))});
        const auto server = startServer(*container);
        QVERIFY(server);
        QCOMPARE(server->port, port);
        RawHttpClient client{quint16(port)};
        QVERIFY(client.connect());
        QCOMPARE(client.request("GET", "/api/trelvo/v2/info")->status, 200);
    }
};

int main(int argc, char **argv)
{
    // A returned value is the exit code of the rerun, and this process ends with it before
    // creating an application object. Without a value the tests run here, where the check in the
    // test decides whether to skip.
    if (const auto code = rerunInOwnNetworkNamespace(argc, argv))
        return *code;
    QCoreApplication app(argc, argv);
    TestServerPort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverport.moc"
