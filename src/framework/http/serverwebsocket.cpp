#include "framework/http/serverwebsocket.h"

#include <QPointer>
#include <QSslSocket>
#include <QWebSocket>

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// QWebSocket's own size for the frames it sends, so that a shared frame splits a text as the
// socket would; a socket set to another size sends through the socket.
constexpr qsizetype sharedFragmentBytes = 512 * 1024;

// The frames of a text from the server's side: unmasked, so one copy serves every socket.
QByteArray serverTextFrames(const QByteArray &utf8)
{
    QByteArray frames;
    frames.reserve(utf8.size() + 14 * (utf8.size() / sharedFragmentBytes + 1));
    qsizetype at = 0;
    do {
        const qsizetype size = std::min(sharedFragmentBytes, utf8.size() - at);
        const bool last = at + size == utf8.size();
        // FIN on the last; the first says text, the others continue it.
        frames += char((last ? 0x80 : 0x00) | (at == 0 ? 0x01 : 0x00));
        if (size < 126) {
            frames += char(size);
        } else if (size <= 0xffff) {
            frames += char(126);
            frames += char(size >> 8);
            frames += char(size & 0xff);
        } else {
            frames += char(127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frames += char((quint64(size) >> shift) & 0xff);
        }
        frames.append(utf8.constData() + at, size);
        at += size;
    } while (at < utf8.size());
    return frames;
}

// One broadcast's text, shared by the jobs of every socket thread it goes to.
struct SharedText
{
    QByteArray utf8;
    QByteArray frames;
};

} // namespace

// The socket's side, on its socket thread: it owns the socket and relays its signals, which
// reach the handle as queued calls.
class WebSocketIo : public QObject
{
    Q_OBJECT

public:
    WebSocketIo(std::unique_ptr<QWebSocket> socket, SocketThreads &threads, SocketThreads::Lane &lane)
        : m_socket(socket.release()), m_lane(lane), m_budget(threads.frameBudget()), m_limits(threads.limits())
    {
        m_socket->setParent(this);
        connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            // A large frame's or message's text holds its budget until the handle has passed it on.
            m_holdBudget = m_holdBudget || m_taken > 0;
            Q_EMIT textMessageReceived(text, m_holdBudget);
        });
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, &WebSocketIo::binaryMessageReceived);
        // A message of many small frames grows in the socket frame by frame, past what its buffer
        // holds: it shares the budget of large frames.
        connect(m_socket, &QWebSocket::textFrameReceived, this,
                [this](const QString &frame, bool isLastFrame) { frameRead(frame.size(), isLastFrame); });
        connect(m_socket, &QWebSocket::binaryFrameReceived, this,
                [this](const QByteArray &frame, bool isLastFrame) { frameRead(frame.size(), isLastFrame); });
        connect(m_socket, &QWebSocket::disconnected, this, &WebSocketIo::disconnected);
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError error) { Q_EMIT failed(error, m_socket->errorString()); });
        // The connection under the socket, handed to it by the HTTP layer.
        m_transport = m_socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly);
        m_tls = qobject_cast<QSslSocket *>(m_transport.data());
        if (m_transport) {
            // Bytes that came with the handshake keep the buffer they fill until they are read.
            if (m_transport->bytesAvailable() < m_limits.smallFrameBytes)
                m_transport->setReadBufferSize(m_limits.smallFrameBytes);
            // Connected after the socket's own reader, so this sees what the reader left.
            connect(m_transport, &QIODevice::readyRead, this, &WebSocketIo::admitLarge);
        }
    }

    ~WebSocketIo() override
    {
        m_holdBudget = false;
        giveBack();
    }

    // From any thread: counts a frame posted to this socket; gives what was posted unsent before.
    qint64 addPosted(qint64 bytes) { return m_posted.fetch_add(bytes); }

    void send(const QString &text)
    {
        if (!takePosted(text.size()))
            return;
        m_socket->sendTextMessage(text);
        flushLater();
    }

    // As send(), with the frames built once for every socket.
    void sendShared(const SharedText &text)
    {
        if (!takePosted(text.utf8.size()))
            return;
        // The socket writes its frames straight to the connection as well, so frames written
        // from here keep their place among its own.
        if (m_transport && m_socket->outgoingFrameSize() == quint64(sharedFragmentBytes))
            m_transport->write(text.frames);
        else
            m_socket->sendTextMessage(QString::fromUtf8(text.utf8));
        flushLater();
    }

    void close(QWebSocketProtocol::CloseCode code) { m_socket->close(code); }
    void abort() { m_socket->abort(); }
    void cutOff()
    {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            return;
        Q_EMIT failed(QAbstractSocket::SocketResourceError, u"The peer does not take its frames"_s);
        m_socket->abort();
    }

    // Once on its thread: bytes that came with the handshake may already hold a larger frame.
    void admitBuffered() { admitLarge(); }

    // The handle has passed on a text that held the budget.
    void textTaken()
    {
        m_holdBudget = false;
        admitLarge();
    }

Q_SIGNALS:
    // taken: call textTaken() once the text is passed on.
    void textMessageReceived(const QString &text, bool taken);
    void binaryMessageReceived(const QByteArray &data);
    void failed(QAbstractSocket::SocketError error, const QString &text);
    void disconnected();

private:
    // A posted frame reaches the socket's thread: whether it is to be written.
    bool takePosted(qint64 bytes)
    {
        m_posted.fetch_sub(bytes);
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return false;
        // Judged before the frame: one frame larger than the limit still goes out.
        if (queuedBytes() > m_limits.writeQueueBytes) {
            cutOff();
            return false;
        }
        return true;
    }

    // The frame is written out once the jobs posted with it have run: frames that queued up for
    // this socket meanwhile leave in one write, and none waits for Qt's queued flush and then a
    // poll round.
    void flushLater()
    {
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

    // Encrypted bytes count too: TLS moves the plain text on into a second buffer.
    qint64 queuedBytes() const
    {
        if (!m_transport)
            return m_socket->bytesToWrite();
        qint64 bytes = m_transport->bytesToWrite();
        if (m_tls)
            bytes += m_tls->encryptedBytesToWrite();
        return bytes;
    }

    void frameRead(qint64 size, bool isLastFrame)
    {
        // After the last frame the message's text decides, as a large frame's does.
        if (isLastFrame) {
            m_messageBytes = 0;
            return;
        }
        m_messageBytes += size;
        admitLarge();
    }

    // The socket reads a frame only once all of it is buffered, so a buffer still full after its
    // reader ran holds part of a larger frame; a message it is building from frames may grow
    // larger still. Either takes the budget for the largest frame or message at once, when the
    // shared budget has room: sockets that each took a part and waited for the rest would hold
    // one another up for good. The buffer grows to the largest frame meanwhile, and shrinks back
    // and the budget returns once the frame or message is read.
    void admitLarge()
    {
        if (!m_transport || m_waiting || m_holdBudget)
            return;
        const qint64 buffered = m_transport->bytesAvailable();
        const bool largeMessage = m_messageBytes > m_limits.smallFrameBytes;
        if (!largeMessage && buffered < m_limits.smallFrameBytes) {
            giveBack();
            return;
        }
        if (m_taken > 0 || (!largeMessage && buffered < m_transport->readBufferSize())
            || m_transport->state() != QAbstractSocket::ConnectedState)
            return;
        // The socket refuses a frame past its cap by its header, and a message past its own cap.
        constexpr qint64 largestHeader = 14;
        const qint64 largestFrame =
            qint64(std::min<quint64>(m_socket->maxAllowedIncomingFrameSize(), quint64(1) << 40)) + largestHeader;
        const qint64 largest =
            std::max(largestFrame, qint64(std::min<quint64>(m_socket->maxAllowedIncomingMessageSize(), quint64(1) << 40)));
        if (largest <= m_limits.smallFrameBytes)
            return;
        const auto retry = [lane = &m_lane, self = QPointer<WebSocketIo>(this)] {
            lane->post([self] {
                if (!self)
                    return;
                self->m_waiting = false;
                self->admitLarge();
            });
        };
        // Over TLS the connection holds the frame twice while it is read: as records still
        // encrypted, up to the same size, and decrypted in the socket's buffer.
        const qint64 grown = largestFrame - m_limits.smallFrameBytes;
        const qint64 needed = largest - m_limits.smallFrameBytes + (m_tls ? grown : 0);
        if (!m_budget.take(needed, retry)) {
            m_waiting = true;
            // A full buffer waits by itself; a message would go on growing from frames that fit.
            // Nothing more is read meanwhile (a size of 0 would mean no limit).
            if (largeMessage)
                m_transport->setReadBufferSize(1);
            return;
        }
        m_taken = needed;
        m_transport->setReadBufferSize(largestFrame);
        // TLS decrypts what its connection holds already only when asked to read again.
        if (m_tls)
            QMetaObject::invokeMethod(m_tls, "_q_flushReadBuffer", Qt::QueuedConnection);
    }

    void giveBack()
    {
        if (m_transport && m_transport->readBufferSize() != m_limits.smallFrameBytes)
            m_transport->setReadBufferSize(m_limits.smallFrameBytes);
        if (m_taken > 0 && !m_holdBudget)
            m_budget.give(std::exchange(m_taken, 0));
    }

    QWebSocket *m_socket;
    QPointer<QAbstractSocket> m_transport;
    // The same, when it is TLS; both are children of the socket.
    QSslSocket *m_tls = nullptr;
    SocketThreads::Lane &m_lane;
    SocketThreads::FrameBudget &m_budget;
    const SocketBufferLimits m_limits;
    std::atomic<qint64> m_posted = 0;
    qint64 m_taken = 0;
    // Read so far of a message whose last frame has not come.
    qint64 m_messageBytes = 0;
    bool m_waiting = false;
    bool m_holdBudget = false;
    bool m_flushPosted = false;
};

ServerWebSocket::ServerWebSocket(std::unique_ptr<QWebSocket> socket, std::shared_ptr<SocketThreads> threads)
    : m_threads(std::move(threads)), m_state(socket->state())
{
    m_lane = &m_threads->next();
    m_io = new WebSocketIo(std::move(socket), *m_threads, *m_lane);
    connect(m_io, &WebSocketIo::textMessageReceived, this, [this](const QString &text, bool taken) {
        Q_EMIT textMessageReceived(text);
        if (taken)
            m_lane->post([io = m_io] { io->textTaken(); });
    });
    connect(m_io, &WebSocketIo::binaryMessageReceived, this, &ServerWebSocket::binaryMessageReceived);
    connect(m_io, &WebSocketIo::failed, this, &ServerWebSocket::reportError);
    connect(m_io, &WebSocketIo::disconnected, this, &ServerWebSocket::ended);
    // Events already posted to the socket (a frame that came with the handshake) move with it.
    m_io->moveToThread(m_lane->thread());
    m_lane->post([io = m_io] { io->admitBuffered(); });
}

ServerWebSocket::~ServerWebSocket()
{
    // Cut while the socket's side surely lives: left to ~QObject, that would reach into it while
    // its thread deletes it.
    disconnect(m_io, nullptr, this, nullptr);
    // After every call posted before; the threads cannot end first, this handle holds them.
    m_lane->post([io = m_io] { delete io; });
}

bool ServerWebSocket::admitPosted(qint64 bytes)
{
    // Posted frames wait on the socket's thread; a socket whose thread lags that far is cut off
    // like one whose peer does not read.
    if (m_io->addPosted(bytes) <= m_threads->limits().writeQueueBytes)
        return true;
    m_lane->post([io = m_io] { io->cutOff(); });
    reportError(QAbstractSocket::SocketResourceError, u"The peer does not take its frames"_s);
    ended();
    return false;
}

void ServerWebSocket::sendTextMessage(const QString &text)
{
    if (m_state != QAbstractSocket::ConnectedState || !admitPosted(text.size()))
        return;
    m_lane->post([io = m_io, text] { io->send(text); });
}

void ServerWebSocket::broadcastTextMessages(std::span<ServerWebSocket *const> sockets, const QList<QByteArray> &utf8Texts)
{
    struct LaneShare
    {
        SocketThreads::Lane *lane;
        std::vector<WebSocketIo *> sockets;
    };
    qint64 bytes = 0;
    for (const QByteArray &utf8 : utf8Texts)
        bytes += utf8.size();
    QVarLengthArray<LaneShare, 8> shares;
    for (ServerWebSocket *socket : sockets) {
        if (utf8Texts.isEmpty() || socket->m_state != QAbstractSocket::ConnectedState || !socket->admitPosted(bytes))
            continue;
        auto share = std::find_if(shares.begin(), shares.end(),
                                  [socket](const LaneShare &s) { return s.lane == socket->m_lane; });
        if (share == shares.end()) {
            shares.append(LaneShare{socket->m_lane, {}});
            share = shares.end() - 1;
            share->sockets.reserve(sockets.size());
        }
        share->sockets.push_back(socket->m_io);
    }
    if (shares.isEmpty())
        return;
    auto shared = std::make_shared<std::vector<SharedText>>();
    shared->reserve(size_t(utf8Texts.size()));
    for (const QByteArray &utf8 : utf8Texts)
        shared->push_back(SharedText{utf8, serverTextFrames(utf8)});
    const auto job = [texts = std::shared_ptr<const std::vector<SharedText>>(shared)](const std::vector<WebSocketIo *> &sockets) {
        for (const SharedText &text : *texts) {
            for (WebSocketIo *io : sockets)
                io->sendShared(text);
        }
    };
    // Every job is queued here, so each keeps its place among its sockets' sends. Of the wakes
    // that are due, this thread makes one, and the thread it wakes makes the others first thing;
    // a last thread that needs no wake has a run on its way, maybe behind other work, and the
    // others are not left waiting on it.
    // Each socket's deletion is queued on its lane after its job, so the job's sockets live.
    using Lanes = QVarLengthArray<SocketThreads::Lane *, 8>;
    Lanes toWake;
    LaneShare &last = shares.last();
    for (qsizetype i = 0; i + 1 < shares.size(); ++i) {
        if (shares[i].lane->enqueue([job, sockets = std::move(shares[i].sockets)] { job(sockets); }))
            toWake.append(shares[i].lane);
    }
    // Filled only before the wake that lets the job run.
    const auto handedOn = std::make_shared<Lanes>();
    const bool wakeLast = last.lane->enqueue([job, handedOn, sockets = std::move(last.sockets)] {
        for (SocketThreads::Lane *lane : std::as_const(*handedOn))
            lane->wake();
        job(sockets);
    });
    if (wakeLast) {
        *handedOn = toWake;
        last.lane->wake();
    } else {
        for (SocketThreads::Lane *lane : std::as_const(toWake))
            lane->wake();
    }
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
