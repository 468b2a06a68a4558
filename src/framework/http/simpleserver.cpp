#include "framework/http/simpleserver.h"

#include "framework/errors.h"
#include "framework/http/httpconnection.h"
#include "framework/http/socketthreads.h"
#include "framework/http/tlsconfig.h"

#include <QHash>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>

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

// QTcpServer's own default.
constexpr int defaultMaxPending = 30;

// Linux hands out the lowest free descriptor, so one this high means every one below it is
// taken: what is left is the reserve, never more than a quarter of the limit.
bool intoDescriptorReserve(qintptr descriptor, int reserve)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    return rlim_t(descriptor) + std::min(rlim_t(qMax(reserve, 0)), limit.rlim_cur / 4) >= limit.rlim_cur;
}

// The descriptor the next accept would get lies below the reserve.
bool descriptorsFree(qintptr listener, int reserve)
{
    const int probe = ::fcntl(int(listener), F_DUPFD_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return !intoDescriptorReserve(probe, reserve);
}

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
    self->m_acceptRetry.setSingleShot(true);
    self->m_acceptRetry.setInterval(acceptRetryDelay);
    connect(&self->m_acceptRetry, &QTimer::timeout, server, &SimpleServer::retryAccepting);
    connect(self->m_server.get(), &QTcpServer::acceptError, server, [server]() { server->m_acceptRetry.start(); });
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
    if (intoDescriptorReserve(descriptor, m_config.limits.descriptorReserve))
        pauseForDescriptors();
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

    // What each address holds, and what of it may give way: idle first (HTTP lets a server
    // close an idle kept-alive connection at any time; clients send again on a new one), then
    // the oldest handshake, then the oldest unfinished head.
    struct Share
    {
        qsizetype held = 0;
        HttpConnection *idle = nullptr;
        QSslSocket *handshake = nullptr;
        HttpConnection *opening = nullptr;
        bool canGiveWay() const { return idle || handshake || opening; }
    };
    QHash<QString, Share> shares;
    qsizetype held = 0;
    for (const auto &[socket, address] : std::as_const(m_handshakes)) {
        Share &share = shares[address];
        ++share.held;
        ++held;
        if (!share.handshake)
            share.handshake = socket;
    }
    for (const QPointer<HttpConnection> &connection : std::as_const(m_connections)) {
        // A connection its peer closed counts no more, even while its handler still runs.
        if (!connection->isOpen())
            continue;
        Share &share = shares[connection->ip()];
        ++share.held;
        ++held;
        if (!share.idle && connection->isIdle())
            share.idle = connection;
        if (!share.opening && connection->isOpening())
            share.opening = connection;
    }
    const auto giveWay = [this](const Share &share) {
        if (share.idle)
            share.idle->abort();
        else if (share.handshake)
            dropHandshake(share.handshake);
        else if (share.opening)
            share.opening->abort();
        else
            return false;
        return true;
    };

    const Share mine = shares.value(ip);
    if (mine.held >= m_config.limits.maxConnectionsPerAddress)
        return giveWay(mine);
    if (held < m_config.limits.maxConnections)
        return true;
    const Share *largest = nullptr;
    for (const Share &share : std::as_const(shares)) {
        if (share.canGiveWay() && (!largest || share.held > largest->held))
            largest = &share;
    }
    if (largest && largest->held >= mine.held)
        return giveWay(*largest);
    return mine.held < m_config.limits.reservedPerAddress;
}

void SimpleServer::pauseForDescriptors()
{
    if (m_descriptorsShort)
        return;
    m_descriptorsShort = true;
    // Qt goes on accepting within one notification despite a pause; with no room for pending
    // connections it stops at once.
    m_server->setMaxPendingConnections(0);
    m_server->pauseAccepting();
    m_acceptRetry.start();
    Q_EMIT acceptingChanged(false);
}

void SimpleServer::retryAccepting()
{
    if (m_closed || !m_routes || !m_server->isListening())
        return;
    if (!descriptorsFree(m_server->socketDescriptor(), m_config.limits.descriptorReserve)) {
        m_acceptRetry.start();
        return;
    }
    m_server->setMaxPendingConnections(defaultMaxPending);
    m_server->resumeAccepting();
    if (std::exchange(m_descriptorsShort, false))
        Q_EMIT acceptingChanged(true);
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
