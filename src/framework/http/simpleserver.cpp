#include "framework/http/simpleserver.h"

#include "framework/errors.h"
#include "framework/http/httpconnection.h"
#include "framework/http/tlsconfig.h"

#include <QNetworkProxy>
#include <QSslServer>

using namespace Qt::StringLiterals;

namespace varnesk {

SimpleServer::SimpleServer(HttpServerConfig config) : m_config(std::move(config)) {}

SimpleServer::~SimpleServer()
{
    if (!m_closed && m_server) {
        m_server->close();
        for (const QPointer<HttpConnection> &connection : std::as_const(m_connections)) {
            if (connection)
                connection->abort();
        }
    }
}

std::unique_ptr<SimpleServer> SimpleServer::bind(HttpServerConfig config)
{
    std::unique_ptr<SimpleServer> self(new SimpleServer(std::move(config)));
    const HttpServerConfig &cfg = self->m_config;
    if (cfg.tls) {
        auto tls = std::make_unique<QSslServer>();
        tls->setSslConfiguration(serverTlsConfiguration(cfg.tls->privateKeyPem, cfg.tls->certificatePem));
        tls->setHandshakeTimeout(int(cfg.limits.headTimeout.count()));
        self->m_server = std::move(tls);
    } else {
        self->m_server = std::make_unique<QTcpServer>();
    }
    self->m_server->setProxy(QNetworkProxy::NoProxy);
    // Our own cap applies; the backlog of accepted sockets must not refuse before it.
    self->m_server->setMaxPendingConnections(qMax(cfg.limits.maxConnections, 30));
    if (!self->m_server->listen(cfg.address, cfg.port)) {
        throw SocketException(u"Could not listen on "_s + cfg.address.toString() + u':'
                              + QString::number(cfg.port) + u": "_s + self->m_server->errorString());
    }
    return self;
}

quint16 SimpleServer::port() const
{
    return m_server->serverPort();
}

void SimpleServer::start(SimpleServerRouteBuilder routes)
{
    m_routes = std::make_shared<const SimpleServerRouteBuilder>(std::move(routes));
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &SimpleServer::acceptPending);
    acceptPending();
}

void SimpleServer::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.removeIf([](const QPointer<HttpConnection> &c) { return c.isNull(); });
        if (m_closed || int(m_connections.size()) >= m_config.limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new HttpConnection(socket, m_routes, m_config.limits);
        m_connections.append(connection);
        connection->start();
    }
}

QCoro::Task<void> SimpleServer::close()
{
    m_closed = true;
    m_server->close();
    // Sockets still with the server are in their TLS handshake or not yet taken.
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->abort();
    const auto connections = std::exchange(m_connections, {});
    for (const QPointer<HttpConnection> &connection : connections) {
        if (connection)
            connection->abort();
    }
    co_return;
}

} // namespace varnesk
