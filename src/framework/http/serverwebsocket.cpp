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

// Follows the frame headers of what a client sent, in order: every client frame must be masked,
// which the socket does not check. Counts the messages that ended before the first bad frame.
class ClientFrameCheck
{
public:
    // False once a frame without a mask is found in what is fed, now or before.
    bool feed(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size() && m_masked;) {
            if (m_payloadLeft > 0) {
                const qint64 step = std::min<qint64>(m_payloadLeft, bytes.size() - at);
                at += step;
                m_payloadLeft -= step;
                continue;
            }
            const auto byte = quint8(bytes[at++]);
            m_header[m_headerBytes++] = byte;
            if (m_headerBytes == 2) {
                if (!(byte & 0x80)) {
                    m_masked = false;
                    break;
                }
                const int length = byte & 0x7f;
                m_headerNeeded = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + 4;
            }
            if (m_headerBytes < 2 || m_headerBytes < m_headerNeeded)
                continue;
            const int length = m_header[1] & 0x7f;
            qint64 payload = length;
            if (length >= 126) {
                payload = 0;
                for (int i = 2; i < (length == 126 ? 4 : 10); ++i)
                    payload = (payload << 8) | m_header[i];
                // The socket refuses such a length itself.
                payload = std::max<qint64>(payload, 0);
            }
            // A final text, binary or continuation frame ends a message; control frames do not.
            if ((m_header[0] & 0x80) && (m_header[0] & 0x0f) < 8)
                ++m_messagesEnded;
            m_payloadLeft = payload;
            m_headerBytes = 0;
            m_headerNeeded = 0;
        }
        return m_masked;
    }
    qint64 messagesEnded() const { return m_messagesEnded; }

private:
    qint64 m_payloadLeft = 0;
    qint64 m_messagesEnded = 0;
    quint8 m_header[14] = {};
    int m_headerBytes = 0;
    int m_headerNeeded = 0;
    bool m_masked = true;
};

} // namespace

// What a thread needs to send to a socket, apart from its handle: a broadcast from any thread
// reaches the socket through it while the handle comes and goes on the UI thread.
struct ServerWebSocket::Target : std::enable_shared_from_this<ServerWebSocket::Target>
{
    std::weak_ptr<SocketThreads> threads;
    SocketThreads::Lane *lane = nullptr;
    qint64 writeQueueBytes = 0;
    // On the lane's thread only; null once the socket is deleted there.
    WebSocketIo *io = nullptr;
    // Bytes posted and not yet taken on the lane's thread.
    std::atomic<qint64> posted = 0;
    // Cleared once the handle has seen the socket end, or it was cut off.
    std::atomic<bool> open = true;

    // From any thread: counts a frame posted; false, with the socket being cut off, past its share.
    bool admit(qint64 bytes);
};

// The socket's side, on its socket thread: it owns the socket and relays its signals, which
// reach the handle as queued calls.
class WebSocketIo : public QObject
{
    Q_OBJECT

public:
    WebSocketIo(std::unique_ptr<QWebSocket> socket, SocketThreads &threads, SocketThreads::Lane &lane,
                std::shared_ptr<ServerWebSocket::Target> target)
        : m_socket(socket.release()), m_target(std::move(target)), m_lane(lane), m_budget(threads.frameBudget()),
          m_limits(threads.limits())
    {
        m_socket->setParent(this);
        connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            // A large frame's or message's text holds its budget until the handle has passed it on.
            m_holdBudget = m_holdBudget || m_taken > 0;
            m_read.append(Message{text, {}, false, m_holdBudget});
            checkLater();
        });
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
            m_read.append(Message{{}, data, true, false});
            checkLater();
        });
        // A message of many small frames grows in the socket frame by frame, past what its buffer
        // holds: it shares the budget of large frames.
        connect(m_socket, &QWebSocket::textFrameReceived, this,
                [this](const QString &frame, bool isLastFrame) { frameRead(frame.size(), isLastFrame); });
        connect(m_socket, &QWebSocket::binaryFrameReceived, this,
                [this](const QByteArray &frame, bool isLastFrame) { frameRead(frame.size(), isLastFrame); });
        connect(m_socket, &QWebSocket::disconnected, this, &WebSocketIo::disconnected);
        connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError error) {
                    // Frames still waiting to be written are lost with the connection.
                    if (queuedBytes() > 0 || m_target->posted.load() > 0)
                        lost(m_socket->errorString());
                    Q_EMIT failed(error, m_socket->errorString());
                });
        // The connection under the socket, handed to it by the HTTP layer.
        m_transport = m_socket->findChild<QAbstractSocket *>(QString(), Qt::FindDirectChildrenOnly);
        m_tls = qobject_cast<QSslSocket *>(m_transport.data());
        if (m_transport) {
            // Bytes that came with the handshake keep the buffer they fill until they are read.
            if (m_transport->bytesAvailable() < m_limits.smallFrameBytes)
                m_transport->setReadBufferSize(m_limits.smallFrameBytes);
            // Connected after the socket's own reader, so these see what the reader left.
            connect(m_transport, &QIODevice::readyRead, this, &WebSocketIo::checkRead);
            connect(m_transport, &QIODevice::readyRead, this, &WebSocketIo::admitLarge);
            // What the reader takes from here on stays until checkRead() has looked at it.
            m_transport->startTransaction();
        }
    }

    ~WebSocketIo() override
    {
        m_holdBudget = false;
        giveBack();
    }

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
        if (m_transport && m_socket->outgoingFrameSize() == quint64(sharedFragmentBytes)) {
            if (m_transport->write(text.frames) != text.frames.size())
                lost(m_transport->errorString());
        } else
            m_socket->sendTextMessage(QString::fromUtf8(text.utf8));
        flushLater();
    }

    void close(QWebSocketProtocol::CloseCode code) { m_socket->close(code); }
    void abort() { m_socket->abort(); }
    void cutOff()
    {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            return;
        const QString why = u"The peer does not take its frames"_s;
        lost(why);
        Q_EMIT failed(QAbstractSocket::SocketResourceError, why);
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
    // Frames sent to the socket will not reach the peer; once per socket.
    void framesLost(const QString &text);
    void disconnected();

private:
    void lost(const QString &text)
    {
        if (!std::exchange(m_lost, true))
            Q_EMIT framesLost(text);
    }

    // A read outside the connection's signal is looked at once the current work is done.
    void checkLater()
    {
        if (std::exchange(m_checkPosted, true))
            return;
        QMetaObject::invokeMethod(this, [this] {
            m_checkPosted = false;
            checkRead();
        }, Qt::QueuedConnection);
    }

    // After each read of the socket: the bytes it read, kept by the connection's transaction, are
    // looked at before the messages they held go on. A client frame without a mask breaks the
    // protocol: the messages before it go on, and the connection closes with 1002. The pong the
    // socket writes for every ping counts against the socket's share as frames do.
    void checkRead()
    {
        if (!m_transport || !m_transport->isTransactionStarted())
            return;
        const qint64 left = m_transport->bytesAvailable();
        m_transport->rollbackTransaction();
        const qint64 taken = m_transport->bytesAvailable() - left;
        const bool masked = taken <= 0 || m_frames.feed(m_transport->peek(taken));
        if (taken > 0)
            m_transport->skip(taken);
        m_transport->startTransaction();
        const qint64 passing = masked ? m_read.size() : m_frames.messagesEnded() - m_passed;
        for (qsizetype i = 0; i < m_read.size(); ++i) {
            const Message &message = m_read[i];
            if (i >= passing || m_refused) {
                if (message.holdsBudget)
                    textTaken();
                continue;
            }
            ++m_passed;
            if (message.binary)
                Q_EMIT binaryMessageReceived(message.data);
            else
                Q_EMIT textMessageReceived(message.text, message.holdsBudget);
        }
        m_read.clear();
        if (!masked && !std::exchange(m_refused, true))
            m_socket->close(QWebSocketProtocol::CloseCodeProtocolError, u"Client frames must be masked"_s);
        if (queuedBytes() > m_limits.writeQueueBytes)
            cutOff();
    }

    // A posted frame reaches the socket's thread: whether it is to be written.
    bool takePosted(qint64 bytes)
    {
        m_target->posted.fetch_sub(bytes);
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
    const std::shared_ptr<ServerWebSocket::Target> m_target;
    QPointer<QAbstractSocket> m_transport;
    // The same, when it is TLS; both are children of the socket.
    QSslSocket *m_tls = nullptr;
    SocketThreads::Lane &m_lane;
    SocketThreads::FrameBudget &m_budget;
    const SocketBufferLimits m_limits;
    qint64 m_taken = 0;
    // Read so far of a message whose last frame has not come.
    qint64 m_messageBytes = 0;
    bool m_waiting = false;
    bool m_holdBudget = false;
    bool m_flushPosted = false;
    struct Message
    {
        QString text;
        QByteArray data;
        bool binary = false;
        bool holdsBudget = false;
    };
    // Read by the socket and not yet looked at.
    QList<Message> m_read;
    ClientFrameCheck m_frames;
    // Messages passed on so far.
    qint64 m_passed = 0;
    bool m_refused = false;
    bool m_checkPosted = false;
    bool m_lost = false;
};

bool ServerWebSocket::Target::admit(qint64 bytes)
{
    // Posted frames wait on the socket's thread; a socket whose thread lags that far is cut off
    // like one whose peer does not read.
    if (posted.fetch_add(bytes) <= writeQueueBytes)
        return true;
    if (open.exchange(false))
        lane->post([self = shared_from_this()] {
            if (self->io)
                self->io->cutOff();
        });
    return false;
}

ServerWebSocket::ServerWebSocket(std::unique_ptr<QWebSocket> socket, std::shared_ptr<SocketThreads> threads)
    : m_threads(std::move(threads)), m_target(std::make_shared<Target>()), m_state(socket->state())
{
    m_lane = &m_threads->next();
    m_target->threads = m_threads;
    m_target->lane = m_lane;
    m_target->writeQueueBytes = m_threads->limits().writeQueueBytes;
    m_io = new WebSocketIo(std::move(socket), *m_threads, *m_lane, m_target);
    m_target->io = m_io;
    connect(m_io, &WebSocketIo::textMessageReceived, this, [this](const QString &text, bool taken) {
        Q_EMIT textMessageReceived(text);
        if (taken)
            m_lane->post([io = m_io] { io->textTaken(); });
    });
    connect(m_io, &WebSocketIo::binaryMessageReceived, this, &ServerWebSocket::binaryMessageReceived);
    connect(m_io, &WebSocketIo::failed, this, &ServerWebSocket::reportError);
    connect(m_io, &WebSocketIo::framesLost, this, &ServerWebSocket::reportLost);
    connect(m_io, &WebSocketIo::disconnected, this, &ServerWebSocket::ended);
    // Events already posted to the socket (a frame that came with the handshake) move with it.
    m_io->moveToThread(m_lane->thread());
    m_lane->post([io = m_io] { io->admitBuffered(); });
}

ServerWebSocket::~ServerWebSocket()
{
    m_target->open = false;
    // Cut while the socket's side surely lives: left to ~QObject, that would reach into it while
    // its thread deletes it.
    disconnect(m_io, nullptr, this, nullptr);
    // After every call posted before; the threads cannot end first, this handle holds them.
    // Broadcasts posted later from other threads find no socket.
    m_lane->post([target = m_target] { delete std::exchange(target->io, nullptr); });
}

std::shared_ptr<ServerWebSocket::Target> ServerWebSocket::target() const
{
    return m_target;
}

bool ServerWebSocket::admitPosted(qint64 bytes)
{
    if (m_target->admit(bytes))
        return true;
    const QString why = u"The peer does not take its frames"_s;
    reportLost(why);
    reportError(QAbstractSocket::SocketResourceError, why);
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
    QVarLengthArray<std::shared_ptr<Target>, 128> targets;
    for (ServerWebSocket *socket : sockets) {
        if (socket->m_state == QAbstractSocket::ConnectedState)
            targets.append(socket->m_target);
    }
    broadcastTextMessages(std::span<const std::shared_ptr<Target>>(targets.data(), size_t(targets.size())), utf8Texts);
}

void ServerWebSocket::broadcastTextMessages(std::span<const std::shared_ptr<Target>> targets, const QList<QByteArray> &utf8Texts)
{
    struct LaneShare
    {
        SocketThreads::Lane *lane;
        std::vector<std::shared_ptr<Target>> targets;
    };
    if (utf8Texts.isEmpty())
        return;
    qint64 bytes = 0;
    for (const QByteArray &utf8 : utf8Texts)
        bytes += utf8.size();
    // Held while the jobs are queued, so that the lanes live; released on this thread.
    QVarLengthArray<std::shared_ptr<SocketThreads>, 8> held;
    QVarLengthArray<LaneShare, 8> shares;
    for (const std::shared_ptr<Target> &target : targets) {
        if (!target->open.load())
            continue;
        auto share = std::find_if(shares.begin(), shares.end(),
                                  [&target](const LaneShare &s) { return s.lane == target->lane; });
        if (share == shares.end()) {
            std::shared_ptr<SocketThreads> threads = target->threads.lock();
            if (!threads)
                continue;
            held.append(std::move(threads));
            shares.append(LaneShare{target->lane, {}});
            share = shares.end() - 1;
            share->targets.reserve(targets.size());
        }
        if (target->admit(bytes))
            share->targets.push_back(target);
    }
    if (shares.isEmpty())
        return;
    auto shared = std::make_shared<std::vector<SharedText>>();
    shared->reserve(size_t(utf8Texts.size()));
    for (const QByteArray &utf8 : utf8Texts)
        shared->push_back(SharedText{utf8, serverTextFrames(utf8)});
    const auto job = [texts = std::shared_ptr<const std::vector<SharedText>>(shared)](const std::vector<std::shared_ptr<Target>> &targets) {
        for (const SharedText &text : *texts) {
            for (const std::shared_ptr<Target> &target : targets) {
                if (target->io)
                    target->io->sendShared(text);
            }
        }
    };
    // Every job is queued here, so each keeps its place among its sockets' sends. Of the wakes
    // that are due, this thread makes one, and the thread it wakes makes the others first thing;
    // a last thread that needs no wake has a run on its way, maybe behind other work, and the
    // others are not left waiting on it.
    using Lanes = QVarLengthArray<SocketThreads::Lane *, 8>;
    Lanes toWake;
    LaneShare &last = shares.last();
    for (qsizetype i = 0; i + 1 < shares.size(); ++i) {
        if (shares[i].targets.empty())
            continue;
        if (shares[i].lane->enqueue([job, targets = std::move(shares[i].targets)] { job(targets); }))
            toWake.append(shares[i].lane);
    }
    // Filled only before the wake that lets the job run.
    const auto handedOn = std::make_shared<Lanes>();
    const bool wakeLast = last.lane->enqueue([job, handedOn, targets = std::move(last.targets)] {
        for (SocketThreads::Lane *lane : std::as_const(*handedOn))
            lane->wake();
        job(targets);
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

void ServerWebSocket::reportLost(const QString &text)
{
    if (!m_ended && !std::exchange(m_lostReported, true))
        Q_EMIT framesLost(text);
}

void ServerWebSocket::ended()
{
    if (m_ended)
        return;
    m_ended = true;
    m_target->open = false;
    m_state = QAbstractSocket::UnconnectedState;
    Q_EMIT disconnected();
}

} // namespace varnesk

#include "serverwebsocket.moc"
