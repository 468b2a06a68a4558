#include "framework/http/httpconnection.h"

#include "framework/errors.h"
#include "framework/http/httprequest.h"
#include "framework/http/router.h"
#include "framework/http/serverwebsocket.h"
#include "framework/http/tlsconfig.h"

#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

QString peerIp(const QAbstractSocket &socket)
{
    return peerIp(socket.peerAddress());
}

QString peerIp(const QHostAddress &address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

HttpConnection::HttpConnection(QTcpSocket *socket,
                               std::shared_ptr<const SimpleServerRouteBuilder> routes,
                               HttpServerLimits limits, std::shared_ptr<SocketThreads> socketThreads)
    : m_socket(socket), m_routes(std::move(routes)), m_limits(std::move(limits)),
      m_socketThreads(std::move(socketThreads))
{
    socket->setParent(this);
    // The head is parsed from a peek of the socket's buffer, so the buffer must hold a whole head.
    socket->setReadBufferSize(qMax(m_limits.readBufferBytes, m_limits.head.maxHeadBytes + 1));
    m_ip = peerIp(*socket);
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        m_https = true;
        // The handshake is over when the server hands the socket on, so this is the one check.
        const QSslCertificate certificate = ssl->peerCertificate();
        if (!certificate.isNull())
            m_fingerprint = certificateFingerprint(certificate.toDer());
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::wake);
    }
    connect(socket, &QIODevice::readyRead, this, &HttpConnection::wake);
    connect(socket, &QIODevice::bytesWritten, this, &HttpConnection::wake);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::wake);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpConnection::wake);
    m_waitTimer.setSingleShot(true);
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(this, &HttpConnection::wake, this, [this]() { endWaits(true); });
    connect(&m_waitTimer, &QTimer::timeout, this, [this]() { endWaits(false); });
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::start()
{
    m_loop.emplace(run());
}

void HttpConnection::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    if (m_socket)
        m_socket->abort();
    Q_EMIT wake();
}

bool HttpConnection::isOpen() const
{
    return m_socket && !m_aborted && m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 HttpConnection::pendingWrite() const
{
    if (!m_socket)
        return 0;
    qint64 pending = m_socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket.data()))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}

HttpConnection::WakeWait::~WakeWait()
{
    // A coroutine destroyed while it waits, or before its resumption ran, is never resumed.
    if (m_connection)
        m_connection->forgetWait(this);
}

void HttpConnection::WakeWait::await_suspend(std::coroutine_handle<> handle)
{
    // The waits and their resumption live in the connection: when it dies the coroutine is never
    // resumed, so nothing after the wait touches a dead connection.
    m_handle = handle;
    m_connection->m_waits.push_back(this);
    m_connection->armWaitTimer();
}

void HttpConnection::endWaits(bool woken)
{
    std::vector<WakeWait *> ended;
    std::erase_if(m_waits, [&](WakeWait *wait) {
        if (!woken && !wait->m_deadline.hasExpired())
            return false;
        wait->m_woken = woken;
        ended.push_back(wait);
        return true;
    });
    for (WakeWait *wait : ended) {
        m_resuming.push_back(wait);
        // Each call resumes the oldest ended wait still there; one whose coroutine went
        // meanwhile has left the list.
        QMetaObject::invokeMethod(this, [this]() {
            if (m_resuming.empty())
                return;
            WakeWait *next = m_resuming.front();
            m_resuming.erase(m_resuming.begin());
            next->m_handle.resume();
        }, Qt::QueuedConnection);
    }
    armWaitTimer();
}

void HttpConnection::armWaitTimer()
{
    if (m_waits.empty()) {
        m_waitTimer.stop();
        return;
    }
    const auto earliest = std::min_element(m_waits.begin(), m_waits.end(), [](WakeWait *a, WakeWait *b) {
        return a->m_deadline < b->m_deadline;
    });
    m_waitTimer.start(std::chrono::milliseconds(qMax<qint64>(0, (*earliest)->m_deadline.remainingTime())));
}

void HttpConnection::forgetWait(WakeWait *wait)
{
    std::erase(m_waits, wait);
    std::erase(m_resuming, wait);
}

QCoro::Task<bool> HttpConnection::waitForActivity(QDeadlineTimer deadline)
{
    if (!m_socket || m_aborted || deadline.hasExpired())
        co_return false;
    co_return co_await WakeWait(this, remaining(deadline));
}

QCoro::Task<std::optional<QByteArray>> HttpConnection::readBody(std::shared_ptr<HttpBodyState> body)
{
    if (body->done)
        co_return std::nullopt;
    if (body->failed)
        throw SocketException(u"The request body could not be read"_s);
    if (body->expectContinue && !body->continueSent) {
        body->continueSent = true;
        QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await write(std::move(interim));
    }
    if (!body->windowStart)
        body->windowStart = m_limits.clock();
    const qsizetype maxChunk = m_limits.readBufferBytes;
    while (true) {
        if (!m_socket) {
            body->failed = true;
            throw SocketException(u"Connection closed"_s);
        }
        const qint64 available = m_socket->bytesAvailable();
        if (available > 0) {
            if (body->framing.kind == BodyFraming::Kind::Length) {
                QByteArray data = m_socket->read(std::min({available, body->remaining, qint64(maxChunk)}));
                body->remaining -= data.size();
                body->delivered += data.size();
                body->done = body->remaining == 0;
                co_return data;
            }
            const QByteArray input = m_socket->peek(qMin<qint64>(available, maxChunk));
            QByteArray out;
            const ChunkedDecoder::Step step = body->decoder.decode(input, out, maxChunk);
            m_socket->skip(step.consumed);
            body->delivered += step.consumed;
            if (step.status == ChunkedDecoder::Status::Invalid) {
                body->failed = true;
                throw FormatException(u"Malformed chunked request body"_s);
            }
            if (step.status == ChunkedDecoder::Status::Done) {
                body->done = true;
                if (out.isEmpty())
                    co_return std::nullopt;
            }
            if (!out.isEmpty())
                co_return out;
            continue;
        }
        if (m_aborted || m_socket->state() != QAbstractSocket::ConnectedState) {
            body->failed = true;
            throw SocketException(u"Connection closed before the request body ended"_s);
        }
        // Checked only around a wait with nothing buffered: a handler that reads slowly holds
        // the peer back through TCP, which is no fault of the peer. After the wait, bytes that
        // came too late no longer count for the window that ended.
        requireRate(*body);
        const bool woken = co_await waitForActivity(QDeadlineTimer(m_limits.stallTimeout));
        if (!woken && !m_aborted) {
            body->failed = true;
            abort();
            throw TimeoutException(u"The request body stalled"_s);
        }
        if (!m_aborted)
            requireRate(*body);
    }
}

void HttpConnection::requireRate(HttpBodyState &body)
{
    const auto now = m_limits.clock();
    if (body.delivered - body.windowMark >= m_limits.minBodyBytesPerWindow) {
        body.windowMark = body.delivered;
        body.windowStart = now;
    } else if (now - *body.windowStart >= m_limits.bodyRateWindow) {
        body.failed = true;
        abort();
        throw TimeoutException(u"The request body is too slow"_s);
    }
}

bool HttpConnection::discardBufferedBody(HttpBodyState &body)
{
    if (body.done)
        return true;
    if (body.failed || !m_socket || (body.expectContinue && !body.continueSent))
        return false;
    const qint64 available = m_socket->bytesAvailable();
    if (body.framing.kind == BodyFraming::Kind::Length) {
        if (available < body.remaining)
            return false;
        m_socket->skip(body.remaining);
        body.remaining = 0;
        body.done = true;
        return true;
    }
    // Only a body that ends within the buffer is dropped; the decoder moves on only then.
    ChunkedDecoder decoder = body.decoder;
    const QByteArray input = m_socket->peek(available);
    QByteArray sink;
    const ChunkedDecoder::Step step = decoder.decode(input, sink, input.size());
    if (step.status != ChunkedDecoder::Status::Done)
        return false;
    m_socket->skip(step.consumed);
    body.decoder = decoder;
    body.done = true;
    return true;
}

QCoro::Task<void> HttpConnection::write(QByteArray bytes)
{
    if (!isOpen())
        throw SocketException(u"Connection closed"_s);
    m_socket->write(bytes);
    while (isOpen() && pendingWrite() > m_limits.writeHighWater) {
        const bool woken = co_await waitForActivity(QDeadlineTimer(m_limits.stallTimeout));
        if (!woken && !m_aborted) {
            abort();
            throw TimeoutException(u"The peer stopped taking the answer"_s);
        }
    }
    if (!isOpen())
        throw SocketException(u"Connection closed"_s);
}

QCoro::Task<void> HttpConnection::flushAndClose()
{
    while (isOpen() && pendingWrite() > 0) {
        if (!co_await waitForActivity(QDeadlineTimer(m_limits.stallTimeout)) && !m_aborted) {
            abort();
            co_return;
        }
    }
    if (!m_socket || m_aborted)
        co_return;
    m_socket->disconnectFromHost();
    const QDeadlineTimer deadline(m_limits.stallTimeout);
    while (m_socket && !m_aborted && m_socket->state() != QAbstractSocket::UnconnectedState) {
        if (!co_await waitForActivity(deadline) && !m_aborted) {
            abort();
            co_return;
        }
    }
}

QCoro::Task<void> HttpConnection::answerAndClose(int status)
{
    const QByteArray text = httpReasonPhrase(status);
    const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + text
        + "\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: "
        + QByteArray::number(text.size()) + "\r\nconnection: close\r\n\r\n" + text;
    try {
        co_await write(answer);
    } catch (const VarneskException &) {
        co_return;
    }
    co_await flushAndClose();
}

QCoro::Task<std::unique_ptr<ServerWebSocket>> HttpConnection::handOverToWebSocket()
{
    // From here the socket is no longer the HTTP layer's: no signals, no parent. Its read buffer
    // holds the head and a small frame: a larger one that the peer sends right after the
    // handshake waits there until the socket's thread admits it under the shared budget, so
    // peers upgrading together cannot each fill a frame's worth of memory (twice over TLS).
    QPointer<QTcpSocket> socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->setParent(nullptr);
    socket->setReadBufferSize(qMax(m_socketThreads->limits().smallFrameBytes, qint64(m_limits.head.maxHeadBytes) + 1));

    auto server = std::make_unique<QWebSocketServer>(QString(), QWebSocketServer::NonSecureMode);
    server->setHandshakeTimeout(m_limits.headTimeout);
    bool failed = false;
    connect(server.get(), &QWebSocketServer::newConnection, this, &HttpConnection::wake);
    connect(server.get(), &QWebSocketServer::serverError, this, [this, &failed]() {
        failed = true;
        Q_EMIT wake();
    });
    connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::wake);
    connect(socket, &QObject::destroyed, this, &HttpConnection::wake);
    // The head is still unread in the socket's buffer, where the handshake reads it.
    server->handleConnection(socket);

    const QDeadlineTimer deadline(m_limits.headTimeout);
    while (!server->hasPendingConnections() && !failed && !m_aborted && socket
           && socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (!co_await WakeWait(this, remaining(deadline)))
            break;
    }
    std::unique_ptr<QWebSocket> webSocket(server->nextPendingConnection());
    if (socket)
        socket->disconnect(this);
    // A server that closed meanwhile hands nothing to its routes: their owner may be gone.
    if (m_aborted && webSocket) {
        webSocket->abort();
        webSocket.reset();
    }
    if (!webSocket) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
        co_return std::unique_ptr<ServerWebSocket>();
    }
    webSocket->setParent(nullptr);
    if (socket && !socket->parent())
        socket->setParent(webSocket.get());
    // Qt's defaults take frames far larger than the buffer above, which would stall on them;
    // with these limits the peer gets close code 1009 as soon as an oversized header is read.
    webSocket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxTextBodyBytes));
    webSocket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxTextBodyBytes));
    co_return std::make_unique<ServerWebSocket>(std::move(webSocket), m_socketThreads);
}

QCoro::Task<void> HttpConnection::run()
{
    bool first = true;
    try {
        while (m_socket && !m_aborted) {
            if (!first) {
                // Kept alive: wait for the next request's first byte.
                const QDeadlineTimer idle(m_limits.idleTimeout);
                m_phase = Phase::Idle;
                while (m_socket && m_socket->bytesAvailable() == 0) {
                    if (!isOpen() || !co_await waitForActivity(idle)) {
                        abort();
                        break;
                    }
                }
                m_phase = Phase::Head;
                if (m_aborted)
                    break;
            }
            first = false;

            const QDeadlineTimer headDeadline(m_limits.headTimeout);
            HeadParseResult parsed;
            while (true) {
                // Woken by an abort (the server closing, a cap reclaiming the place): the device
                // is closed and has nothing left to parse.
                if (m_aborted || !m_socket || !m_socket->isOpen()) {
                    abort();
                    break;
                }
                // Only what is there: a peek sized for the largest head allocates it each time,
                // and freeing it makes the heap give memory back to the system and take it again.
                const QByteArray bytes =
                    m_socket->peek(std::min<qint64>(m_socket->bytesAvailable(), m_limits.head.maxHeadBytes + 1));
                parsed = parseRequestHead(bytes, m_limits.head, parsed.consumed);
                if (parsed.status != HeadParseResult::Status::Incomplete) {
                    m_phase = Phase::Request;
                    break;
                }
                if (!isOpen() || !co_await waitForActivity(headDeadline)) {
                    abort();
                    break;
                }
            }
            if (m_aborted)
                break;
            if (parsed.status == HeadParseResult::Status::Invalid) {
                co_await answerAndClose(parsed.errorStatus);
                break;
            }

            const auto framing = bodyFraming(parsed.head);
            if (const int *status = std::get_if<int>(&framing)) {
                co_await answerAndClose(*status);
                break;
            }
            auto body = std::make_shared<HttpBodyState>();
            body->framing = std::get<BodyFraming>(framing);
            body->remaining = body->framing.length;
            body->done = body->framing.kind == BodyFraming::Kind::None;
            body->expectContinue = !body->done && parsed.head.minorVersion >= 1
                && parsed.head.headerHasToken("expect", "100-continue");

            const auto match = m_routes->find(parsed.head.method, parsed.head.path);
            const bool upgrade = match && match->entry->webSocket && body->done
                && parsed.head.headerHasToken("upgrade", "websocket");
            HttpRequest request(std::move(parsed.head), this, body);
            if (upgrade) {
                std::unique_ptr<ServerWebSocket> webSocket = co_await handOverToWebSocket();
                if (webSocket) {
                    request.setWebSocket(std::move(webSocket));
                    co_await m_routes->dispatch(request);
                }
                break;
            }

            m_socket->skip(parsed.consumed);
            co_await m_routes->dispatch(request);
            if (!request.responseFinished()) {
                // A handler that returned without a whole answer: never leave the peer hanging.
                if (request.headersSent() || !isOpen())
                    abort();
                else
                {
                    QByteArray text = "Internal server error";
                    co_await request.respond(500, std::move(text));
                }
            }
            if (!isOpen())
                break;
            if (request.closeAfterResponse() || !discardBufferedBody(*body)) {
                co_await flushAndClose();
                break;
            }
        }
    } catch (...) {
        // Every error of a request ends its connection; none is the server's to report.
        abort();
    }
    finish();
}

void HttpConnection::finish()
{
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    deleteLater();
}

} // namespace varnesk
