#include "framework/http/router.h"
#include "framework/http/serverwebsocket.h"
#include "framework/http/simpleserver.h"
#include "support/rawhttpclient.h"
#include "support/testtls.h"
#include "support/websocketframes.h"

#include <QDir>
#include <QSslSocket>
#include <QTimer>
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

// A client that writes frames, given whole, at the pace the connection takes them: the test
// holds their bytes once however many clients send them.
class FrameStreamer
{
public:
    // reads: whether the client goes on reading once upgraded.
    FrameStreamer(quint16 port, const QByteArray &frame, bool tls, bool reads = true) : m_frame(frame), m_reads(reads)
    {
        const auto upgrade = [this] {
            socket.write("GET /events HTTP/1.1\r\nhost: 127.0.0.1\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
                         "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\nsec-websocket-version: 13\r\n\r\n");
        };
        QObject::connect(&socket, tls ? &QSslSocket::encrypted : &QSslSocket::connected, upgrade);
        QObject::connect(&socket, &QSslSocket::readyRead, [this] {
            if (m_upgraded && !m_reads)
                return;
            m_answer += socket.readAll();
            if (!m_upgraded && m_answer.contains("\r\n\r\n")) {
                m_upgraded = m_answer.startsWith("HTTP/1.1 101");
                // Then the kernel's buffers fill, and the server's.
                if (!m_reads)
                    socket.setReadBufferSize(4096);
                writeMore();
            }
        });
        QObject::connect(&socket, &QSslSocket::bytesWritten, [this] { writeMore(); });
        QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, [this] { writeMore(); });
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.setSslConfiguration(config);
            socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
        } else {
            socket.connectToHost(QHostAddress::LocalHost, port);
        }
    }
    bool upgraded() const { return m_upgraded; }
    // What the server sent after its answer to the upgrade.
    QByteArray framesReceived() const { return m_answer.mid(m_answer.indexOf("\r\n\r\n") + 4); }
    bool sentAll() const { return m_sent == m_frame.size(); }

    QSslSocket socket;

private:
    void writeMore()
    {
        constexpr qint64 chunk = 64 * 1024;
        while (m_upgraded && m_sent < m_frame.size()
               && socket.bytesToWrite() + socket.encryptedBytesToWrite() < 2 * chunk) {
            const qint64 n = std::min(chunk, m_frame.size() - m_sent);
            socket.write(m_frame.constData() + m_sent, n);
            m_sent += n;
        }
    }

    const QByteArray m_frame;
    const bool m_reads;
    QByteArray m_answer;
    bool m_upgraded = false;
    qint64 m_sent = 0;
};

// A text message of n letters in frames of at most fragment letters; 0 sends it as one frame.
QByteArray largeTextMessage(qint64 n, qint64 fragment = 0)
{
    if (fragment <= 0)
        fragment = n;
    QByteArray message;
    for (qint64 at = 0; at < n; at += fragment) {
        const qint64 size = std::min(fragment, n - at);
        // The first frame says text, the others continue it; the last ends the message.
        message += test::maskedFrame(at == 0 ? 1 : 0, at + size == n, QByteArray(size, 'a'), quint64(size));
    }
    return message;
}

qint64 peakRssKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The peak restarts from the current size, so a peak read afterwards is the caller's.
qint64 restartPeakRss()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    return peakRssKiB();
}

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

// A joined thread may stay listed for a moment after the join, and its going is no event that
// would wake the loop: look again on a short tick.
bool socketThreadsEnd()
{
    QTimer tick;
    tick.start(10);
    return pumpUntil([] { return socketThreadsRunning() == 0; }, patience);
}

} // namespace

class TestServerWebSocket : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<ServerWebSocket>> m_sockets;
    // Sees each socket as it is taken.
    std::function<void(ServerWebSocket &)> m_onSocket;

    std::unique_ptr<SimpleServer> startServer(bool tls)
    {
        HttpServerConfig config;
        config.address = QHostAddress::LocalHost;
        if (tls)
            config.tls = TlsIdentity{test::testTlsPair(0).keyPem, test::testTlsPair(0).certificatePem};
        SimpleServerRouteBuilder routes;
        routes.addWebSocketRoute(u"/events"_s, [this](HttpRequest &request) -> QCoro::Task<void> {
            m_sockets.push_back(request.takeWebSocket());
            if (m_onSocket && m_sockets.back())
                m_onSocket(*m_sockets.back());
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

    void peerThatDoesNotReadIsCutOff_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("broadcast");
        QTest::newRow("ws") << false << false;
        QTest::newRow("wss") << true << false;
        QTest::newRow("ws broadcast") << false << true;
        QTest::newRow("wss broadcast") << true << true;
    }

    // A peer that takes nothing more is cut off once a few MiB wait for it, with an error, while
    // a peer beside it gets every frame.
    void peerThatDoesNotReadIsCutOff()
    {
        QFETCH(bool, tls);
        QFETCH(bool, broadcast);
        auto server = startServer(tls);
        std::vector<std::unique_ptr<Client>> clients;
        QVERIFY(openClients(server->port(), tls, 2, clients));
        // The kernel's buffers fill and then the server's.
        clients[0]->socket.setReadBufferSize(4096);
        ServerWebSocket &stuck = *m_sockets[0];
        ServerWebSocket &reading = *m_sockets[1];
        QSignalSpy failed(&stuck, &ServerWebSocket::error);
        const QString frame(256 * 1024, u'x');
        // Far more than the kernel's buffers and the limit together.
        constexpr int frames = 256;
        int sent = 0;
        const QByteArray frameUtf8 = frame.toUtf8();
        ServerWebSocket *const both[] = {&stuck, &reading};
        for (; sent < frames && stuck.state() == QAbstractSocket::ConnectedState; ++sent) {
            if (broadcast) {
                ServerWebSocket::broadcastTextMessage(both, frameUtf8);
            } else {
                stuck.sendTextMessage(frame);
                reading.sendTextMessage(frame);
            }
            // In step with the reading peer, so that only the stuck one falls behind.
            QVERIFY(pumpUntil([&] { return clients[1]->frames.size() == sent + 1; }, patience));
        }
        QVERIFY2(sent < frames, "the stuck peer was never cut off");
        QVERIFY(failed.size() == 1 || failed.wait(patience));
        QCOMPARE(failed.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::SocketResourceError);
        QVERIFY(pumpUntil([&] { return stuck.state() == QAbstractSocket::UnconnectedState; }, patience));
        QCOMPARE(reading.state(), QAbstractSocket::ConnectedState);
        reading.sendTextMessage(u"after"_s);
        QVERIFY(pumpUntil([&] { return clients[1]->frames.size() == sent + 1; }, patience));
        QCOMPARE(clients[1]->frames.last(), u"after"_s);
    }

    void unmaskedFramesCloseTheConnection_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<QStringList>("read");
        const QByteArray subscribe = R"({"peerId":"x"})";
        for (const bool tls : {false, true}) {
            const char *scheme = tls ? "wss" : "ws";
            QTest::addRow("%s text", scheme) << tls << test::unmaskedFrame(1, subscribe) << QStringList();
            QTest::addRow("%s ping", scheme) << tls << test::unmaskedFrame(9, "hi") << QStringList();
            // Two bytes of length: the mask bit sits beside them.
            QTest::addRow("%s mid-sized text", scheme) << tls << test::unmaskedFrame(1, QByteArray(300, 'a')) << QStringList();
            // What came before in order is read; nothing after.
            QTest::addRow("%s after a masked one", scheme)
                << tls
                << test::maskedFrame(1, true, "first", 5) + test::unmaskedFrame(1, subscribe)
                       + test::maskedFrame(1, true, "after", 5)
                << QStringList{u"first"_s};
        }
    }

    // A client's frame without a mask breaks the protocol: the server closes with 1002 and reads
    // nothing of it or after it.
    void unmaskedFramesCloseTheConnection()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, frames);
        QFETCH(QStringList, read);
        auto server = startServer(tls);
        QStringList received;
        m_onSocket = [&](ServerWebSocket &socket) {
            connect(&socket, &ServerWebSocket::textMessageReceived, this, [&](const QString &text) { received << text; });
        };
        FrameStreamer client(server->port(), frames, tls);
        QVERIFY(pumpUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }, patience));
        QVERIFY(client.upgraded());
        QCOMPARE(m_sockets.size(), size_t(1));
        QVERIFY(pumpUntil([&] { return m_sockets[0]->state() == QAbstractSocket::UnconnectedState; }, patience));
        // The pong of a ping the socket answered as it read it may come first; control frames are
        // short.
        QByteArray close = client.framesReceived();
        while (close.size() >= 2 && quint8(close[0]) == 0x8a)
            close.remove(0, 2 + (close[1] & 0x7f));
        // A close frame whose code is 1002.
        QVERIFY2(close.size() >= 4, close.toHex().constData());
        QCOMPARE(quint8(close[0]), quint8(0x88));
        QCOMPARE((quint8(close[2]) << 8) | quint8(close[3]), int(QWebSocketProtocol::CloseCodeProtocolError));
        QCOMPARE(received, read);
        m_onSocket = nullptr;
    }

    void pingsOfAPeerThatReadsNothing_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("ws") << false;
        QTest::newRow("wss") << true;
    }

    // Every ping is answered; a peer that reads none of the answers is cut off as a peer that
    // takes no frames is, instead of its answers piling up.
    void pingsOfAPeerThatReadsNothing()
    {
        QFETCH(bool, tls);
        auto server = startServer(tls);
        QByteArray pings;
        const QByteArray ping = test::maskedFrame(9, true, QByteArray(125, 'p'), 125);
        constexpr int count = 200'000;
        pings.reserve(ping.size() * count);
        for (int i = 0; i < count; ++i)
            pings += ping;
        FrameStreamer client(server->port(), pings, tls, false);
        QVERIFY(pumpUntil([&] { return !m_sockets.empty(); }, patience));
        QSignalSpy failed(m_sockets[0].get(), &ServerWebSocket::error);
        // Every ping written, or the cut before.
        QVERIFY(pumpUntil([&] { return !failed.isEmpty() || (client.sentAll() && client.socket.bytesToWrite() == 0); }, 120'000));
        QVERIFY2(!failed.isEmpty() || failed.wait(patience), "the peer was never cut off");
        QCOMPARE(failed.first().first().value<QAbstractSocket::SocketError>(), QAbstractSocket::SocketResourceError);
    }

    void largeMessagesShareOneBudget_data()
    {
        QTest::addColumn<qint64>("fragment");
        QTest::addColumn<bool>("tls");
        QTest::newRow("one frame") << qint64(0) << false;
        // Each frame fits a socket's own buffer; the message they build does not.
        QTest::newRow("small frames") << qint64(16 * 1024) << false;
        // TLS holds the frame twice while it is read: encrypted, then decrypted.
        QTest::newRow("one frame over tls") << qint64(0) << true;
    }

    // Sixteen messages just under the cap arrive at once: they are read in turn within one shared
    // budget, so the peak holds a few messages' copies instead of sixteen.
    void largeMessagesShareOneBudget()
    {
        QFETCH(qint64, fragment);
        QFETCH(bool, tls);
        auto server = startServer(tls);
        constexpr qint64 size = 16 * 1024 * 1024 - 1024;
        // More than the socket threads, so each thread reads several.
        constexpr int sending = 16;
        const QByteArray message = largeTextMessage(size, fragment);
        int received = 0;
        bool whole = true;
        m_onSocket = [&](ServerWebSocket &socket) {
            connect(&socket, &ServerWebSocket::textMessageReceived, this, [&](const QString &text) {
                whole = whole && text.size() == size;
                ++received;
            });
        };
        const qint64 before = restartPeakRss();
        std::vector<std::unique_ptr<FrameStreamer>> senders;
        for (int i = 0; i < sending; ++i)
            senders.push_back(std::make_unique<FrameStreamer>(server->port(), message, tls));
        QVERIFY(pumpUntil([&] { return received == sending; }, 120'000));
        QVERIFY(whole);
        const qint64 grown = peakRssKiB() - before;
        // One message costs about 70 MiB: its buffer or its text growing frame by frame, the read
        // frame and its text (two bytes a letter); the threads' heaps keep some of what they freed.
        QVERIFY2(grown < 200 * 1024, qPrintable(u"peak grew by %1 MiB"_s.arg(grown / 1024)));
        m_onSocket = nullptr;
    }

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

    void broadcastsKeepEachSocketsOrder_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("ws") << false << qsizetype(40);
        QTest::newRow("wss") << true << qsizetype(40);
        // Two bytes of length after the first byte, then eight.
        QTest::newRow("wss mid-sized") << true << qsizetype(3000);
        // Past the size a socket splits its own texts at: two frames, then a continuation.
        QTest::newRow("wss split") << true << qsizetype(300 * 1024);
    }

    // Broadcasts among a socket's own sends reach each peer in their order, whole, with the
    // letters that take several bytes; nothing goes after a close.
    void broadcastsKeepEachSocketsOrder()
    {
        QFETCH(bool, tls);
        QFETCH(qsizetype, size);
        auto server = startServer(tls);
        std::vector<std::unique_ptr<Client>> clients;
        // More sockets than socket threads, so threads carry several.
        QVERIFY(openClients(server->port(), tls, 6, clients));
        std::vector<ServerWebSocket *> all;
        for (const auto &socket : m_sockets)
            all.push_back(socket.get());

        const int rounds = size > 100'000 ? 6 : 200;
        // Letters of one, two, three and four bytes.
        const QString letters = u"aé€"_s + QString::fromUcs4(U"\U0001F600", 1);
        QStringList expected;
        for (int i = 0; i < rounds; ++i) {
            QString text = u"%1 "_s.arg(i);
            while (text.size() < size)
                text += letters;
            expected << text;
        }
        // In turn: two texts in one broadcast, one, then each socket's own send.
        for (int i = 0; i < rounds; ++i) {
            if (i % 4 == 0 && i + 1 < rounds) {
                ServerWebSocket::broadcastTextMessages(all, {expected[i].toUtf8(), expected[i + 1].toUtf8()});
                ++i;
            } else if (i % 4 == 2) {
                ServerWebSocket::broadcastTextMessage(all, expected[i].toUtf8());
            } else {
                for (ServerWebSocket *socket : all)
                    socket->sendTextMessage(expected[i]);
            }
        }
        for (ServerWebSocket *socket : all)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        ServerWebSocket::broadcastTextMessage(all, "after the close");
        for (const auto &client : clients) {
            QVERIFY(client->waitClosed());
            QCOMPARE(client->frames.size(), expected.size());
            QVERIFY(client->frames == expected);
            QCOMPARE(client->socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        }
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
        QVERIFY(socketThreadsEnd());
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
        QVERIFY(socketThreadsEnd());
    }
};

QTEST_GUILESS_MAIN(TestServerWebSocket)
#include "tst_serverwebsocket.moc"
