/*
 * Uses the binding of a TCP port as the lock between processes. acquire() tries to listen; if that
 * fails, it connects to whoever holds the port, and the result decides between
 * OtherInstanceNotified and Unguarded. In the holder, serve() turns each connection into one
 * activation.
 */
#include "desktop/singleinstance.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <chrono>

using namespace std::chrono_literals;

namespace varnesk {

namespace {

// Loopback answers at once; the limit only keeps a wedged listener from stalling start-up.
constexpr auto notifyTimeout = 1000ms;

} // namespace

SingleInstance::SingleInstance(std::function<void()> activation, QHostAddress host, quint16 port,
                               QObject *parent)
    : QObject(parent)
    , m_activation(std::move(activation))
    , m_host(std::move(host))
    , m_port(port)
{
}

SingleInstance::~SingleInstance() = default;

QCoro::Task<SingleInstance::Outcome> SingleInstance::acquire()
{
    auto *server = new QTcpServer(this);
    if (server->listen(m_host, m_port)) {
        m_server = server;
        connect(m_server, &QTcpServer::newConnection, this, &SingleInstance::serve);
        co_return Outcome::Held;
    }
    // m_server is set on success alone, so serverPort() keeps answering 0 here.
    delete server;
    const bool told = co_await notifyExisting(m_host, m_port);
    co_return told ? Outcome::OtherInstanceNotified : Outcome::Unguarded;
}

quint16 SingleInstance::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void SingleInstance::serve()
{
    // Several clients may be queued by the time this runs; the loop takes them until
    // nextPendingConnection() gives null.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Whatever the client sends is drained and dropped; the connection alone counts.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_activation)
            m_activation();
    }
}

QCoro::Task<bool> SingleInstance::notifyExisting(QHostAddress host, quint16 port)
{
    QTcpSocket socket;
    // Waiting on the state rather than on connected() ends at once when the port refuses.
    socket.connectToHost(host, port);
    while (socket.state() != QAbstractSocket::ConnectedState
           && socket.state() != QAbstractSocket::UnconnectedState) {
        // The limit applies to each state change, not to the whole connect: two changes of 900 ms
        // each would still pass.
        if (!co_await qCoro(&socket, &QAbstractSocket::stateChanged, notifyTimeout))
            co_return false;
    }
    if (socket.state() != QAbstractSocket::ConnectedState)
        co_return false;
    if (socket.write("\x01", 1) != 1)
        co_return false;
    // write() may only fill the socket's buffer; the byte has been handed to the system once
    // nothing is left to write.
    while (socket.bytesToWrite() > 0) {
        if (!co_await qCoro(socket).waitForBytesWritten(notifyTimeout))
            co_return false;
    }
    // With an empty buffer this may disconnect at once; waiting then would be for a change that
    // has already happened.
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState
        && !co_await qCoro(socket).waitForDisconnected(notifyTimeout))
        co_return false;
    // UnknownSocketError is what a socket reports when no error has occurred. A listener that hung
    // up first also counts as told, since the byte was already written.
    co_return socket.error() == QAbstractSocket::UnknownSocketError
        || socket.error() == QAbstractSocket::RemoteHostClosedError;
}

} // namespace varnesk
