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
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace varnesk {

// The socket threads post what a handshake came to through this, never to a server that is gone.
struct ServerLink
{
    std::mutex mutex;
    SimpleServer *server = nullptr;
};

// A TLS handshake: its socket is made, driven and, unless it is handed on, deleted on one socket
// thread; the server's thread keeps the address it counts against and its time limit.
struct TlsHandshake
{
    // The server's thread.
    QString ip;
    std::unique_ptr<QTimer> limit;
    SocketThreads::Lane *lane = nullptr;
    // The socket thread.
    QSslSocket *socket = nullptr;
    QList<QMetaObject::Connection> watches;
};

namespace {

// An encrypted socket on its way to the server's thread.
struct HandedSocket
{
    explicit HandedSocket(QSslSocket *s) : socket(s) {}
    ~HandedSocket()
    {
        if (socket) {
            socket->abort();
            delete socket;
        }
    }
    HandedSocket(const HandedSocket &) = delete;
    HandedSocket &operator=(const HandedSocket &) = delete;

    QSslSocket *socket;
};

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

// The address of an accepted descriptor's peer, or none once the peer is gone.
std::optional<QHostAddress> peerAddressOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return std::nullopt;
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

// Socket options every accepted socket gets, before its first byte is read.
void prepareSocket(QTcpSocket &socket, const HttpServerLimits &limits)
{
    // Bounded from the start: a peer may pour bytes into its handshake too.
    socket.setReadBufferSize(limits.readBufferBytes);
    // Answers and pushed events are small writes each: held back by Nagle's rule behind a peer's
    // delayed acknowledgement, every one would wait tens of milliseconds.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    : m_config(std::move(config)), m_link(std::make_shared<ServerLink>()),
      m_socketThreads(std::make_shared<SocketThreads>())
{
    m_link->server = this;
}

SimpleServer::~SimpleServer()
{
    {
        const std::lock_guard lock(m_link->mutex);
        m_link->server = nullptr;
    }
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
    if (m_tls) {
        // The socket is made on its socket thread; here only the address counts.
        const std::optional<QHostAddress> address = peerAddressOf(descriptor);
        QString ip = address ? peerIp(*address) : QString();
        if (!address || !admit(ip)) {
            ::close(int(descriptor));
            return;
        }
        startHandshake(descriptor, std::move(ip));
        return;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    prepareSocket(*socket, m_config.limits);
    if (!admit(peerIp(*socket))) {
        socket->abort();
        delete socket;
        return;
    }
    serve(socket);
}

bool SimpleServer::admit(const QString &ip)
{
    if (m_closed)
        return false;
    m_connections.removeIf([](const QPointer<HttpConnection> &c) { return c.isNull(); });

    // What each address holds, and what of it may give way: idle first (HTTP lets a server
    // close an idle kept-alive connection at any time; clients send again on a new one), then
    // the oldest handshake, then the oldest unfinished head.
    struct Share
    {
        qsizetype held = 0;
        HttpConnection *idle = nullptr;
        TlsHandshake *handshake = nullptr;
        HttpConnection *opening = nullptr;
        bool canGiveWay() const { return idle || handshake || opening; }
    };
    QHash<QString, Share> shares;
    qsizetype held = 0;
    for (const std::shared_ptr<TlsHandshake> &handshake : std::as_const(m_handshakes)) {
        Share &share = shares[handshake->ip];
        ++share.held;
        ++held;
        if (!share.handshake)
            share.handshake = handshake.get();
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

void SimpleServer::startHandshake(qintptr descriptor, QString ip)
{
    auto handshake = std::make_shared<TlsHandshake>();
    handshake->ip = std::move(ip);
    handshake->lane = &m_socketThreads->next();
    handshake->limit = std::make_unique<QTimer>();
    handshake->limit->setSingleShot(true);
    connect(handshake->limit.get(), &QTimer::timeout, this,
            [this, raw = handshake.get()]() { dropHandshake(raw); });
    handshake->limit->start(m_config.limits.tlsHandshakeTimeout);
    m_handshakes.append(handshake);

    // What the handshake came to goes back to the server's thread: the encrypted socket, moved
    // there, or nothing. A server gone meanwhile gets nothing; the socket ends where it is.
    const auto report = [link = m_link, handshake](bool encrypted) {
        QSslSocket *socket = std::exchange(handshake->socket, nullptr);
        if (!socket)
            return;
        for (const QMetaObject::Connection &watch : std::exchange(handshake->watches, {}))
            QObject::disconnect(watch);
        const std::lock_guard lock(link->mutex);
        SimpleServer *server = link->server;
        if (!server || !encrypted) {
            socket->abort();
            socket->deleteLater();
            if (!server)
                return;
            socket = nullptr;
        } else {
            socket->moveToThread(server->thread());
        }
        // Owned by the call: a call the server's end discards takes the socket with it.
        auto handed = std::make_shared<HandedSocket>(socket);
        QMetaObject::invokeMethod(server, [server, handshake, handed]() {
            server->endHandshake(handshake.get(), std::exchange(handed->socket, nullptr));
        }, Qt::QueuedConnection);
    };
    handshake->lane->post([handshake, descriptor, report, tls = *m_tls, limits = m_config.limits]() {
        auto *socket = new QSslSocket;
        socket->setSslConfiguration(tls);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        prepareSocket(*socket, limits);
        handshake->socket = socket;
        handshake->watches = {
            // Handed on once the socket's own work around the signal is over: from then on only
            // the server's thread may touch it.
            QObject::connect(socket, &QSslSocket::encrypted, socket,
                             [socket, report]() {
                                 QMetaObject::invokeMethod(socket, [report]() { report(true); }, Qt::QueuedConnection);
                             }),
            // Any error before the handshake is over ends it, a peer's close included.
            QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [report]() { report(false); }),
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [report]() { report(false); }),
        };
        socket->startServerEncryption();
    });
}

void SimpleServer::dropHandshake(TlsHandshake *handshake)
{
    const auto at = std::find_if(m_handshakes.cbegin(), m_handshakes.cend(),
                                 [handshake](const auto &held) { return held.get() == handshake; });
    if (at == m_handshakes.cend())
        return;
    std::shared_ptr<TlsHandshake> dropped = *at;
    m_handshakes.erase(at);
    dropped->limit.reset();
    // Runs after the job that made the socket; a socket that got through meanwhile is on its way
    // here and ends when it arrives.
    dropped->lane->post([dropped]() {
        for (const QMetaObject::Connection &watch : std::exchange(dropped->watches, {}))
            QObject::disconnect(watch);
        if (QSslSocket *socket = std::exchange(dropped->socket, nullptr)) {
            socket->abort();
            delete socket;
        }
    });
}

void SimpleServer::endHandshake(TlsHandshake *handshake, QSslSocket *encrypted)
{
    const auto at = std::find_if(m_handshakes.cbegin(), m_handshakes.cend(),
                                 [handshake](const auto &held) { return held.get() == handshake; });
    const bool held = at != m_handshakes.cend();
    if (held) {
        // Its timer is this thread's; the socket threads may hold the handshake a moment longer.
        (*at)->limit.reset();
        m_handshakes.erase(at);
    }
    if (!encrypted)
        return;
    // Dropped or closed while it got through.
    if (!held || m_closed) {
        encrypted->abort();
        delete encrypted;
        return;
    }
    encrypted->setParent(this);
    serve(encrypted);
}

void SimpleServer::serve(QTcpSocket *socket)
{
    auto *connection = new HttpConnection(socket, m_routes, m_config.limits, m_socketThreads);
    m_connections.append(connection);
    connection->start();
}

void SimpleServer::abortAll()
{
    while (!m_handshakes.isEmpty())
        dropHandshake(m_handshakes.first().get());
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
