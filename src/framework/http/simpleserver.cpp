#include "framework/http/simpleserver.h"

#include "framework/errors.h"
#include "framework/http/httpconnection.h"
#include "framework/http/socketthreads.h"
#include "framework/http/tlsconfig.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Hands every accepted descriptor to the server at once instead of queueing it: Qt stops
// accepting while its queue is full, and only taking from the queue starts it again.
class Listener : public QTcpServer
{
public:
    explicit Listener(std::function<void(qintptr)> onAccepted) : m_onAccepted(std::move(onAccepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_onAccepted(descriptor); }

private:
    std::function<void(qintptr)> m_onAccepted;
};

// Qt pauses the listener on any accept error but a would-block: descriptors used up, or a
// queued peer that reset. Trying again at once would spin while descriptors stay short.
constexpr std::chrono::milliseconds acceptRetryDelay{100};

} // namespace

SimpleServer::SimpleServer(HttpServerConfig config)
    : m_config(std::move(config)), m_socketThreads(std::make_shared<SocketThreads>())
{
}

SimpleServer::~SimpleServer()
{
    if (!m_closed && m_server) {
        m_server->close();
        abortAll();
    }
}

std::unique_ptr<SimpleServer> SimpleServer::bind(HttpServerConfig config)
{
    std::unique_ptr<SimpleServer> self(new SimpleServer(std::move(config)));
    SimpleServer *server = self.get();
    const HttpServerConfig &cfg = self->m_config;
    if (cfg.tls)
        self->m_tls = serverTlsConfiguration(cfg.tls->privateKeyPem, cfg.tls->certificatePem);
    self->m_server = std::make_unique<Listener>([server](qintptr descriptor) { server->accept(descriptor); });
    self->m_server->setProxy(QNetworkProxy::NoProxy);
    if (!self->m_server->listen(cfg.address, cfg.port)) {
        throw SocketException(u"Could not listen on "_s + cfg.address.toString() + u':'
                              + QString::number(cfg.port) + u": "_s + self->m_server->errorString());
    }
    self->m_server->pauseAccepting();
    connect(self->m_server.get(), &QTcpServer::acceptError, server, [server]() {
        QTimer::singleShot(acceptRetryDelay, server, [server]() {
            if (!server->m_closed && server->m_routes && server->m_server->isListening())
                server->m_server->resumeAccepting();
        });
    });
    return self;
}

quint16 SimpleServer::port() const
{
    return m_server->serverPort();
}

void SimpleServer::start(SimpleServerRouteBuilder routes)
{
    m_routes = std::make_shared<const SimpleServerRouteBuilder>(std::move(routes));
    m_server->resumeAccepting();
}

void SimpleServer::accept(qintptr descriptor)
{
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        ssl->setSslConfiguration(*m_tls);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Bounded from the start: a peer may pour bytes into its handshake too.
    socket->setReadBufferSize(m_config.limits.readBufferBytes);
    // Answers and pushed events are small writes each: held back by Nagle's rule behind a peer's
    // delayed acknowledgement, every one would wait tens of milliseconds.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QString ip = peerIp(*socket);
    if (!admit(ip)) {
        socket->abort();
        delete socket;
        return;
    }
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        startHandshake(ssl, std::move(ip));
    else
        serve(socket);
}

bool SimpleServer::admit(const QString &ip)
{
    if (m_closed)
        return false;
    m_handshakes.removeIf([](const auto &handshake) { return handshake.first.isNull(); });
    m_connections.removeIf([](const QPointer<HttpConnection> &c) { return c.isNull(); });
    // A connection its peer closed counts no more, even while its handler still runs.
    qsizetype held = m_handshakes.size();
    qsizetype opening = std::count_if(m_handshakes.cbegin(), m_handshakes.cend(),
                                      [&ip](const auto &handshake) { return handshake.second == ip; });
    HttpConnection *idle = nullptr;
    for (const QPointer<HttpConnection> &connection : std::as_const(m_connections)) {
        if (!connection->isOpen())
            continue;
        ++held;
        if (connection->isOpening() && connection->ip() == ip)
            ++opening;
        if (!idle && connection->isIdle())
            idle = connection;
    }
    if (opening >= m_config.limits.maxOpeningPerAddress)
        return false;
    if (held < m_config.limits.maxConnections)
        return true;
    // HTTP lets a server close an idle kept-alive connection at any time (clients send again on
    // a new one), so idle connections give way rather than lock newcomers out.
    if (!idle)
        return false;
    idle->abort();
    return true;
}

void SimpleServer::startHandshake(QSslSocket *socket, QString ip)
{
    m_handshakes.append({socket, std::move(ip)});
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, socket]() { dropHandshake(socket); });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, limit]() {
        delete limit;
        m_handshakes.removeIf([socket](const auto &handshake) { return handshake.first == socket; });
        socket->disconnect(this);
        serve(socket);
    });
    // Any error before the handshake is over ends it, a peer's close included.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket]() { dropHandshake(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() { dropHandshake(socket); });
    limit->start(m_config.limits.tlsHandshakeTimeout);
    socket->startServerEncryption();
}

void SimpleServer::dropHandshake(QSslSocket *socket)
{
    m_handshakes.removeIf([socket](const auto &handshake) { return handshake.first == socket; });
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SimpleServer::serve(QTcpSocket *socket)
{
    auto *connection = new HttpConnection(socket, m_routes, m_config.limits, m_socketThreads);
    m_connections.append(connection);
    connection->start();
}

void SimpleServer::abortAll()
{
    for (const auto &[socket, ip] : std::exchange(m_handshakes, {})) {
        if (socket)
            dropHandshake(socket);
    }
    const auto connections = std::exchange(m_connections, {});
    for (const QPointer<HttpConnection> &connection : connections) {
        if (connection)
            connection->abort();
    }
}

QCoro::Task<void> SimpleServer::close()
{
    m_closed = true;
    m_server->close();
    abortAll();
    co_return;
}

} // namespace varnesk
