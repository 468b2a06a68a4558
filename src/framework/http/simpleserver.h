#pragma once

#include "framework/http/httplimits.h"
#include "framework/http/router.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QSslSocket;

namespace varnesk {

class HttpConnection;
class SocketThreads;
struct ServerLink;
struct TlsHandshake;

struct TlsIdentity
{
    QByteArray privateKeyPem;
    QByteArray certificatePem;
};

struct HttpServerConfig
{
    QHostAddress address = QHostAddress::AnyIPv4;
    quint16 port = 0; // 0: any free port
    std::optional<TlsIdentity> tls; // HTTPS when present
    HttpServerLimits limits;
};

// One bound HTTP or HTTPS server whose requests go to one route table.
//   auto server = SimpleServer::bind(config);   // throws SocketException or TlsException
//   server->start(std::move(routes));
//   ... server->port() ...
//   co_await server->close();
// A connection over a cap is accepted and closed at once, so the kernel's backlog cannot fill
// up behind a paused listener; accepting pauses only while descriptors run short (see
// HttpServerLimits::descriptorReserve). TLS handshakes are the server's, not QSslServer's, whose
// list of handshakes pauses accepting once it is full and never resumes; each runs on one of the
// socket threads, so that a wave of peers connecting does not hold up the server's own thread,
// and the encrypted socket then moves to this thread.
class SimpleServer : public QObject
{
    Q_OBJECT

public:
    // Binds without serving yet; connections wait in the backlog until start(). A port in use
    // (any socket failure) raises a SocketException, a PEM text TLS rejects a TlsException.
    static std::unique_ptr<SimpleServer> bind(HttpServerConfig config);
    ~SimpleServer() override;

    quint16 port() const;
    bool isHttps() const { return m_config.tls.has_value(); }
    QTcpServer *server() const { return m_server.get(); }

    void start(SimpleServerRouteBuilder routes);
    // Forced: stops listening and aborts every HTTP connection it holds. Sockets already upgraded
    // to WebSocket are not its own and stay open; their socket threads end once the server and
    // the last of them are gone.
    QCoro::Task<void> close();

Q_SIGNALS:
    // Accepting paused because descriptors ran short (false), or resumed (true).
    void acceptingChanged(bool accepting);

private:
    explicit SimpleServer(HttpServerConfig config);
    void accept(qintptr descriptor);
    bool admit(const QString &ip);
    void startHandshake(qintptr descriptor, QString ip);
    void dropHandshake(TlsHandshake *handshake);
    void endHandshake(TlsHandshake *handshake, QSslSocket *encrypted);
    void serve(QTcpSocket *socket);
    void pauseForDescriptors();
    void retryAccepting();
    void abortAll();

    HttpServerConfig m_config;
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<QTcpServer> m_server;
    std::shared_ptr<const SimpleServerRouteBuilder> m_routes;
    // TLS handshakes in progress, oldest first, each counting against its address.
    QList<std::shared_ptr<TlsHandshake>> m_handshakes;
    // How the socket threads reach this server; cut when it is destroyed.
    std::shared_ptr<ServerLink> m_link;
    QList<QPointer<HttpConnection>> m_connections;
    std::shared_ptr<SocketThreads> m_socketThreads;
    QTimer m_acceptRetry;
    bool m_descriptorsShort = false;
    bool m_closed = false;
};

} // namespace varnesk
