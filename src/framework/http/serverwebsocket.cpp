#include "framework/http/serverwebsocket.h"

#include <QPointer>
#include <QWebSocket>

namespace varnesk {

// The socket's side, on its socket thread: it owns the socket and relays its signals, which
// reach the handle as queued calls.
class WebSocketIo : public QObject
{
    Q_OBJECT

public:
    WebSocketIo(std::unique_ptr<QWebSocket> socket, SocketThreads::Lane &lane)
        : m_socket(socket.release()), m_lane(lane)
    {
        m_socket->setParent(this);
        connect(m_socket, &QWebSocket::textMessageReceived, this, &WebSocketIo::textMessageReceived);
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, &WebSocketIo::binaryMessageReceived);
        connect(m_socket, &QWebSocket::disconnected, this, &WebSocketIo::disconnected);
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError error) { Q_EMIT failed(error, m_socket->errorString()); });
    }

    // The frame is written out once the jobs posted with it have run: frames that queued up for
    // this socket meanwhile leave in one write, and none waits for Qt's queued flush and then a
    // poll round.
    void send(const QString &text)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_socket->sendTextMessage(text);
        if (m_flushPosted)
            return;
        m_flushPosted = true;
        m_lane.post([self = QPointer<WebSocketIo>(this)] {
            if (!self)
                return;
            self->m_flushPosted = false;
            self->m_socket->flush();
        });
    }

    void close(QWebSocketProtocol::CloseCode code) { m_socket->close(code); }
    void abort() { m_socket->abort(); }

Q_SIGNALS:
    void textMessageReceived(const QString &text);
    void binaryMessageReceived(const QByteArray &data);
    void failed(QAbstractSocket::SocketError error, const QString &text);
    void disconnected();

private:
    QWebSocket *m_socket;
    SocketThreads::Lane &m_lane;
    bool m_flushPosted = false;
};

ServerWebSocket::ServerWebSocket(std::unique_ptr<QWebSocket> socket, std::shared_ptr<SocketThreads> threads)
    : m_threads(std::move(threads)), m_state(socket->state())
{
    m_lane = &m_threads->next();
    m_io = new WebSocketIo(std::move(socket), *m_lane);
    connect(m_io, &WebSocketIo::textMessageReceived, this, &ServerWebSocket::textMessageReceived);
    connect(m_io, &WebSocketIo::binaryMessageReceived, this, &ServerWebSocket::binaryMessageReceived);
    connect(m_io, &WebSocketIo::failed, this, &ServerWebSocket::reportError);
    connect(m_io, &WebSocketIo::disconnected, this, &ServerWebSocket::ended);
    // Events already posted to the socket (a frame that came with the handshake) move with it.
    m_io->moveToThread(m_lane->thread());
}

ServerWebSocket::~ServerWebSocket()
{
    // Cut while the socket's side surely lives: left to ~QObject, that would reach into it while
    // its thread deletes it.
    disconnect(m_io, nullptr, this, nullptr);
    // After every call posted before; the threads cannot end first, this handle holds them.
    m_lane->post([io = m_io] { delete io; });
}

void ServerWebSocket::sendTextMessage(const QString &text)
{
    if (m_state != QAbstractSocket::ConnectedState)
        return;
    m_lane->post([io = m_io, text] { io->send(text); });
}

void ServerWebSocket::close(QWebSocketProtocol::CloseCode code)
{
    if (m_ended)
        return;
    m_lane->post([io = m_io, code] { io->close(code); });
}

void ServerWebSocket::abort()
{
    if (m_ended)
        return;
    m_lane->post([io = m_io] { io->abort(); });
    ended();
}

void ServerWebSocket::reportError(QAbstractSocket::SocketError error, const QString &text)
{
    if (m_ended)
        return;
    m_errorString = text;
    Q_EMIT this->error(error);
}

void ServerWebSocket::ended()
{
    if (m_ended)
        return;
    m_ended = true;
    m_state = QAbstractSocket::UnconnectedState;
    Q_EMIT disconnected();
}

} // namespace varnesk

#include "serverwebsocket.moc"
