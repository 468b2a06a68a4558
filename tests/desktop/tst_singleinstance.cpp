/*
 * Checks the guard that holds a loopback port for the first instance and lets a later one notify
 * it. The acquire cases first put the port into a given state and then let a second guard try it,
 * comparing both the outcome and whether that guard now listens. The others count activations per
 * connection and try a port that refuses. Activations arrive through the event loop, so they are
 * polled for rather than read at once.
 */
#include "desktop/singleinstance.h"
#include "support/loopbackports.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const QHostAddress loopback(QHostAddress::LocalHost);

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acquire_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<SingleInstance::Outcome>("expected");
        QTest::newRow("free port") << u"none"_s << SingleInstance::Outcome::Held;
        QTest::newRow("running instance") << u"instance"_s
                                          << SingleInstance::Outcome::OtherInstanceNotified;
        QTest::newRow("other program accepting") << u"listener"_s
                                                 << SingleInstance::Outcome::OtherInstanceNotified;
        QTest::newRow("taken, refusing") << u"bound"_s << SingleInstance::Outcome::Unguarded;
    }

    void acquire()
    {
        QFETCH(QString, holder);
        QFETCH(SingleInstance::Outcome, expected);

        int activations = 0;
        // Port 0 lets the system choose a free one, so serverPort() is read only after acquire()
        // has bound it.
        SingleInstance first([&] { ++activations; }, loopback, 0);
        QTcpServer listener;
        test::RefusingPort bound;
        quint16 port = 0;
        if (holder == u"instance") {
            QCOMPARE(QCoro::waitFor(first.acquire()), SingleInstance::Outcome::Held);
            port = first.serverPort();
        } else if (holder == u"listener") {
            QVERIFY(listener.listen(loopback, 0));
            port = listener.serverPort();
        } else if (holder == u"bound") {
            port = bound.port();
        }
        // A port of 0 here would make the second guard bind any free port and report Held, hiding
        // a failed setup.
        QVERIFY(holder == u"none" || port != 0);

        SingleInstance second([] {}, loopback, port);
        QCOMPARE(QCoro::waitFor(second.acquire()), expected);
        // Only a guard that holds the port has a server port; the other outcomes leave it at 0.
        QCOMPARE(second.serverPort() != 0, expected == SingleInstance::Outcome::Held);
        if (holder == u"instance")
            QTRY_COMPARE(activations, 1);
        if (holder == u"listener")
            QTRY_VERIFY(listener.hasPendingConnections());
    }

    // Each connection activates once, whatever it sends and without waiting for the byte.
    void everyConnectionActivates()
    {
        int activations = 0;
        SingleInstance guard([&] { ++activations; }, loopback, 0);
        QCOMPARE(QCoro::waitFor(guard.acquire()), SingleInstance::Outcome::Held);

        QTcpSocket silent;
        silent.connectToHost(loopback, guard.serverPort());
        QTRY_COMPARE(activations, 1);

        QTcpSocket chatty;
        chatty.connectToHost(loopback, guard.serverPort());
        QVERIFY(chatty.waitForConnected(5000));
        // All 4096 bytes belong to one connection and must add one activation; the exact counts of
        // 2 and then 3 would show extra ones.
        chatty.write(QByteArray(4096, 'x'));
        QTRY_COMPARE(activations, 2);

        QVERIFY(QCoro::waitFor(SingleInstance::notifyExisting(loopback, guard.serverPort())));
        QTRY_COMPARE(activations, 3);
    }

    void notifyNobody()
    {
        test::RefusingPort bound;
        QVERIFY(bound.port() != 0);
        // Nobody accepts on this port, so the result is false, not an exception.
        QVERIFY(!QCoro::waitFor(SingleInstance::notifyExisting(loopback, bound.port())));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
