#pragma once

#include "framework/http/chunkeddecoder.h"
#include "framework/http/httplimits.h"
#include "framework/http/requestparser.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace varnesk {

class ServerWebSocket;
class SimpleServerRouteBuilder;
class SocketThreads;

// The peer's address as dotted text (an IPv4-mapped address in its IPv4 form), the form in
// which handlers and the server's caps compare peers.
QString peerIp(const QAbstractSocket &socket);
QString peerIp(const QHostAddress &address);

// The body of the request in progress: how it is framed and how far it has been read.
struct HttpBodyState
{
    BodyFraming framing;
    qint64 remaining = 0;
    ChunkedDecoder decoder;
    bool done = false;
    bool failed = false;
    bool expectContinue = false;
    bool continueSent = false;
    // The rate check: bytes taken from the socket for this body, and the window that runs
    // since the handler first read it or since the last window's quota was met.
    qint64 delivered = 0;
    qint64 windowMark = 0;
    std::optional<std::chrono::steady_clock::time_point> windowStart;
};

// One accepted socket of the server: reads heads, hands each request to the router and keeps
// the connection alive between requests. It owns its socket until close, abort or a WebSocket
// upgrade hands the socket away. It deletes itself when its loop ends, which waits for the
// handler in progress; the server only holds a weak pointer to it.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    // An upgraded WebSocket is placed on one of socketThreads.
    HttpConnection(QTcpSocket *socket, std::shared_ptr<const SimpleServerRouteBuilder> routes,
                   HttpServerLimits limits, std::shared_ptr<SocketThreads> socketThreads);
    ~HttpConnection() override;

    void start();
    // Drops the socket at once: pending waits end and later reads and writes throw.
    void abort();

    const HttpServerLimits &limits() const { return m_limits; }
    bool isOpen() const;
    // Reading a request head: no request is in progress, so the connection may give way.
    bool isOpening() const { return m_phase == Phase::Head; }
    // Kept alive between requests, waiting for the first byte of the next one.
    bool isIdle() const { return m_phase == Phase::Idle; }
    bool isHttps() const { return m_https; }
    const QString &ip() const { return m_ip; }
    const std::optional<QString> &clientFingerprint() const { return m_fingerprint; }

    // The next chunk of the body, absent at its end.
    QCoro::Task<std::optional<QByteArray>> readBody(std::shared_ptr<HttpBodyState> body);
    // Takes what is already buffered of the body without waiting; true when it has all been read.
    bool discardBufferedBody(HttpBodyState &body);
    // Queues the bytes; waits while more than the high-water mark is pending.
    QCoro::Task<void> write(QByteArray bytes);

Q_SIGNALS:
    void wake();

private:
    // Awaits the next wake() or the time limit; true when woken. The coroutine is resumed from a
    // posted event, never inside the socket's own signal, so a resumed reader may freely start
    // the next wait or end the connection. The waits of a connection share one timer, set to the
    // earliest of their limits: a wait costs no timer of its own.
    class WakeWait
    {
    public:
        WakeWait(HttpConnection *connection, std::chrono::milliseconds timeout)
            : m_connection(connection), m_deadline(timeout, Qt::PreciseTimer) {}
        // Copied, as an awaited value may be, only before it waits.
        WakeWait(const WakeWait &) = default;
        ~WakeWait();
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const noexcept { return m_woken; }

    private:
        friend class HttpConnection;
        QPointer<HttpConnection> m_connection;
        QDeadlineTimer m_deadline;
        std::coroutine_handle<> m_handle;
        bool m_woken = false;
    };

    QCoro::Task<void> run();
    QCoro::Task<bool> waitForActivity(QDeadlineTimer deadline);
    QCoro::Task<void> answerAndClose(int status);
    QCoro::Task<void> flushAndClose();
    QCoro::Task<std::unique_ptr<ServerWebSocket>> handOverToWebSocket();
    qint64 pendingWrite() const;
    // Throws once a window has passed without its quota of body bytes.
    void requireRate(HttpBodyState &body);
    void finish();
    // The waits end: woken, or those past their limit; each is resumed from a posted event.
    void endWaits(bool woken);
    void armWaitTimer();
    void forgetWait(WakeWait *wait);

    enum class Phase { Head, Idle, Request };

    QPointer<QTcpSocket> m_socket;
    std::shared_ptr<const SimpleServerRouteBuilder> m_routes;
    HttpServerLimits m_limits;
    std::shared_ptr<SocketThreads> m_socketThreads;
    bool m_https = false;
    bool m_aborted = false;
    Phase m_phase = Phase::Head;
    QString m_ip;
    std::optional<QString> m_fingerprint;
    // Suspended waits, and those ended whose posted resumption has not run yet. Declared before
    // the loop: a wait in the loop's frame leaves them as the loop goes.
    std::vector<WakeWait *> m_waits;
    std::vector<WakeWait *> m_resuming;
    QTimer m_waitTimer;
    std::optional<QCoro::Task<void>> m_loop;
};

} // namespace varnesk
