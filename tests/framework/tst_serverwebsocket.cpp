#include "framework/http/router.h"
#include "framework/http/serverwebsocket.h"
#include "framework/http/simpleserver.h"
#include "support/rawhttpclient.h"
#include "support/testtls.h"

#include <QDir>
#include <QWebSocket>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace varnesk;
using test::pumpUntil;

namespace {

constexpr int patience = 30'000;

// A member's side: a client socket that keeps every frame and the close code it got.
class Client
{
public:
    Client(quint16 port, bool tls)
    {
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.setSslConfiguration(config);
        }
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) { frames << text; });
        socket.open(QUrl((tls ? u"wss"_s : u"ws"_s) + u"://127.0.0.1:"_s + QString::number(port) + u"/events"_s));
    }
    bool waitConnected() { return pumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, patience); }
    bool waitClosed() { return pumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, patience); }

    QWebSocket socket;
    QStringList frames;
};

// Threads of this process still running under the socket threads' name.
int socketThreadsRunning()
{
    int running = 0;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("socket-io"))
            ++running;
    }
    return running;
}

} // namespace

class TestServerWebSocket : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ServerWebSocket>> m_sockets;

    std::unique_ptr<SimpleServer> startServer(bool tls)
    {
        HttpServerConfig config;
        config.address = QHostAddress::LocalHost;
        if (tls)
            config.tls = TlsIdentity{test::testTlsPair(0).keyPem, test::testTlsPair(0).certificatePem};
        SimpleServerRouteBuilder routes;
        routes.addWebSocketRoute(u"/events"_s, [this](HttpRequest &request) -> QCoro::Task<void> {
            m_sockets.push_back(request.takeWebSocket());
            co_return;
        });
        auto server = SimpleServer::bind(config);
        server->start(std::move(routes));
        return server;
    }

    // The server's handle of each client, in the order they connected.
    bool openClients(quint16 port, bool tls, int count, std::vector<std::unique_ptr<Client>> &clients)
    {
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<Client>(port, tls));
            if (!clients.back()->waitConnected() || !pumpUntil([&] { return m_sockets.size() == clients.size(); }, patience))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init() { m_sockets.clear(); }

    void framesKeepTheirOrder_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("ws") << false;
        QTest::newRow("wss") << true;
    }

    // Sends from the UI thread reach each peer in order, interleaved with the peer's own frames,
    // and a close comes after every frame sent before it.
    void framesKeepTheirOrder()
    {
        QFETCH(bool, tls);
        auto server = startServer(tls);
        std::vector<std::unique_ptr<Client>> clients;
        // More sockets than socket threads, so threads carry several.
        QVERIFY(openClients(server->port(), tls, 6, clients));

        ServerWebSocket &first = *m_sockets[0];
        QStringList received;
        connect(&first, &ServerWebSocket::textMessageReceived, this, [&](const QString &text) { received << text; });
        clients[0]->socket.sendTextMessage(u"hello"_s);
        QVERIFY(pumpUntil([&] { return received == QStringList{u"hello"_s}; }, patience));

        QStringList expected;
        for (int i = 0; i < 300; ++i) {
            expected << u"frame %1"_s.arg(i);
            for (const auto &socket : m_sockets)
                socket->sendTextMessage(expected.last());
        }
        for (const auto &socket : m_sockets)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        for (const auto &client : clients) {
            QVERIFY(client->waitClosed());
            QCOMPARE(client->frames, expected);
            QCOMPARE(client->socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        }
        QSignalSpy ended(&first, &ServerWebSocket::disconnected);
        QVERIFY(first.state() == QAbstractSocket::UnconnectedState || ended.wait(patience));
        QCOMPARE(first.state(), QAbstractSocket::UnconnectedState);
    }

    // A peer that goes while frames are on their way: the handle ends once, frames after the end
    // go nowhere, and nothing breaks.
    void peerLeavesWhileFramesArePosted()
    {
        auto server = startServer(true);
        std::vector<std::unique_ptr<Client>> clients;
        QVERIFY(openClients(server->port(), true, 2, clients));
        ServerWebSocket &leaving = *m_sockets[0];
        QSignalSpy ended(&leaving, &ServerWebSocket::disconnected);

        clients[0]->socket.abort();
        for (int i = 0; i < 200; ++i) {
            leaving.sendTextMessage(u"late %1"_s.arg(i));
            m_sockets[1]->sendTextMessage(u"kept %1"_s.arg(i));
        }
        QVERIFY(ended.wait(patience));
        QCOMPARE(leaving.state(), QAbstractSocket::UnconnectedState);
        leaving.sendTextMessage(u"after the end"_s);
        leaving.close();
        leaving.abort();

        // The other socket, maybe on the same thread, carries on.
        QVERIFY(pumpUntil([&] { return clients[1]->frames.size() == 200; }, patience));
        QCOMPARE(clients[1]->frames.last(), u"kept 199"_s);
        QCOMPARE(ended.size(), 1);
    }

    // abort() ends the handle at once; the socket's own report of its end comes later and is no
    // second end.
    void abortEndsAtOnce()
    {
        auto server = startServer(true);
        std::vector<std::unique_ptr<Client>> clients;
        QVERIFY(openClients(server->port(), true, 1, clients));
        ServerWebSocket &socket = *m_sockets[0];
        QSignalSpy ended(&socket, &ServerWebSocket::disconnected);
        socket.abort();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(clients[0]->waitClosed());
        QCOMPARE(clients[0]->frames, QStringList());
        QVERIFY(!ended.wait(200));
        QCOMPARE(ended.size(), 1);
    }

    // The server goes first, then every handle while frames are still posted: each peer gets
    // what was sent before its handle went, then the socket closes, and the socket threads end
    // with the last handle.
    void lastHandleEndsTheThreads()
    {
        // An earlier case's threads may still be on their way out.
        QVERIFY(pumpUntil([] { return socketThreadsRunning() == 0; }, patience));
        auto server = startServer(true);
        std::vector<std::unique_ptr<Client>> clients;
        QVERIFY(openClients(server->port(), true, 6, clients));
        QVERIFY(socketThreadsRunning() > 0);
        server.reset();

        for (const auto &socket : m_sockets)
            socket->sendTextMessage(u"last words"_s);
        m_sockets.clear();
        for (const auto &client : clients) {
            QVERIFY(client->waitClosed());
            QCOMPARE(client->frames, QStringList{u"last words"_s});
        }
        // Joined, not left running.
        QVERIFY(pumpUntil([] { return socketThreadsRunning() == 0; }, patience));
    }
};

QTEST_GUILESS_MAIN(TestServerWebSocket)
#include "tst_serverwebsocket.moc"
