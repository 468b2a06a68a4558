#pragma once

#include "framework/http/socketthreads.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QString>
#include <QWebSocketProtocol>

#include <memory>
#include <span>

class QWebSocket;

namespace varnesk {

class WebSocketIo;

// An upgraded WebSocket of the server as the UI thread sees it. The socket itself lives on one
// of the server's socket threads, where its frames are read and written; this handle posts
// sends, close and abort there, to run in the order they were made, and brings the
// socket's frames, errors and end back as its own signals. Its state is the socket's as last
// reported: it turns Unconnected when disconnected() is emitted (once), or at once on abort().
// Deleting the handle deletes the socket on its thread, which closes it as deleting a QWebSocket
// does. The threads' buffer limits hold: a socket with more than its share waiting to be
// written is cut off (error, then the end), a client frame without a mask closes the
// connection with 1002, and frames larger than a small one, or messages
// that grow larger from small frames, are read only while the threads' shared budget has room.
class ServerWebSocket : public QObject
{
    Q_OBJECT

public:
    // Takes an open socket that has no parent and lives on the calling thread.
    ServerWebSocket(std::unique_ptr<QWebSocket> socket, std::shared_ptr<SocketThreads> threads);
    ~ServerWebSocket() override;

    QAbstractSocket::SocketState state() const { return m_state; }
    const QString &errorString() const { return m_errorString; }

    // Nothing is sent once the socket is no longer connected.
    void sendTextMessage(const QString &text);
    // What another thread needs to send to this socket; it outlives the handle, and sends through
    // it once the socket is gone go nowhere.
    struct Target;
    std::shared_ptr<Target> target() const;

    // The same texts to each socket, in turn, as sendTextMessage on each would send them, in
    // their place among each socket's sends; each text is valid UTF-8. Each frame is built once,
    // and each socket thread takes them in one job for all of its sockets: a broadcast costs the
    // calling thread a wake per thread, not a job per socket and text.
    static void broadcastTextMessages(std::span<ServerWebSocket *const> sockets, const QList<QByteArray> &utf8Texts);
    // The same from any thread, through the sockets' targets. A socket past its share is cut off
    // on its thread, and its handle hears of it from there.
    static void broadcastTextMessages(std::span<const std::shared_ptr<Target>> targets, const QList<QByteArray> &utf8Texts);
    static void broadcastTextMessage(std::span<ServerWebSocket *const> sockets, const QByteArray &utf8)
    {
        broadcastTextMessages(sockets, {utf8});
    }
    void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    void abort();

Q_SIGNALS:
    void textMessageReceived(const QString &text);
    void binaryMessageReceived(const QByteArray &data);
    void error(QAbstractSocket::SocketError error);
    // Frames sent will not all reach the peer: the socket was cut off for not taking them, or a
    // write failed. Once per socket, before its error.
    void framesLost(const QString &errorText);
    void disconnected();

private:
    // Counts bytes posted to the socket; false, with the socket cut off, past its share.
    bool admitPosted(qint64 bytes);
    void reportError(QAbstractSocket::SocketError error, const QString &text);
    void reportLost(const QString &text);
    void ended();

    std::shared_ptr<SocketThreads> m_threads;
    std::shared_ptr<Target> m_target;
    SocketThreads::Lane *m_lane = nullptr;
    WebSocketIo *m_io = nullptr;
    QAbstractSocket::SocketState m_state;
    QString m_errorString;
    bool m_ended = false;
    bool m_lostReported = false;
};

} // namespace varnesk
