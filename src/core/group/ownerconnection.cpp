/*
 * Opens a WebSocket to an owner device, subscribes to rooms and hands the room events that arrive
 * to a callback. connect() starts runConnect, which settles the opening phase through one
 * completer, then attaches the lasting handlers and sends the subscription. From then on frames
 * pass through onFrame into a serial queue. Two context objects bound the signal handlers: a local
 * one for the opening phase and m_listening for the open socket, so deleting either cuts its
 * handlers off at once.
 */
#include "core/group/ownerconnection.h"

#include "core/group/groupapiroute.h"
#include "core/security/securitycontext.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/http/tlsconfig.h"
#include "core/group/memberlog.h"
#include "framework/logger.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    return memberLog();
}

// Compares the fingerprint of the certificate's DER bytes with the expected one. A null
// certificate, as when the peer has sent none, never matches.
bool pinHolds(const QSslCertificate &certificate, const QString &expected)
{
    return !certificate.isNull() && sameFingerprint(certificateFingerprint(certificate.toDer()), expected);
}

// Runs one event in its turn on the queue and passes a failure to onError, so a failing event does
// not surface in the detached task. All parameters are taken by value: the coroutine may outlive
// the connection, and its shared pointer keeps the queue alive until then.
QCoro::Task<void> applyQueued(std::shared_ptr<SerialQueue> chain,
                              std::function<QCoro::Task<void>(RoomEventDto)> onEvent,
                              std::function<void(std::exception_ptr)> onError, RoomEventDto event)
{
    auto running = chain->run([onEvent, event]() { return onEvent(event); });
    try {
        co_await std::move(running);
    } catch (...) {
        onError(std::current_exception());
    }
}

} // namespace

OwnerConnection::OwnerConnection(Device owner, QString localPeerId, QString localAlias,
                                 std::optional<StoredSecurityContext> identity,
                                 std::chrono::milliseconds connectTimeout, Callbacks callbacks)
    : m_owner(std::move(owner))
    , m_localPeerId(std::move(localPeerId))
    , m_localAlias(std::move(localAlias))
    , m_identity(std::move(identity))
    , m_connectTimeout(connectTimeout)
    , m_callbacks(std::move(callbacks))
{
}

OwnerConnection::~OwnerConnection()
{
    // Cut the handlers first: otherwise abort() would emit disconnected into them, and destroying
    // the connection would call onDone.
    m_listening.reset();
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
}

QString OwnerConnection::eventsUrl(const Device &owner)
{
    const QString url = GroupApiRoute::url(owner.https, owner.ip.value_or(QString()), GroupApiRoute::events(),
                                           owner.port);
    return u"ws"_s + url.mid(4);
}

bool OwnerConnection::isActive() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Only records the room. On an open connection the owner learns of it with the next
// sendSubscribe(); a connect still in progress sends the whole list once it opens.
void OwnerConnection::addRoom(const QString &roomId)
{
    if (!roomIds.contains(roomId))
        roomIds.append(roomId);
}

// Returns at once when the socket is open. Calls made during an attempt share its future, and
// runConnect clears that future on success and on failure, so a later call starts a new attempt.
QCoro::Task<void> OwnerConnection::connect()
{
    if (isActive())
        co_return;
    if (!m_connecting) {
        Completer<void> done;
        m_connecting = done.future();
        auto running = runConnect(done);
        detached(std::move(running), log());
    }
    const SharedFuture<void> connecting = *m_connecting;
    co_await connecting;
}

QCoro::Task<void> OwnerConnection::runConnect(Completer<void> done)
{
    // Keeps this object alive across the wait below, even if every other holder lets go of it.
    auto self = shared_from_this();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    // Holds the connections of the opening phase; deleting it ends them all.
    auto opening = std::make_unique<QObject>();
    const QString expected = m_owner.fingerprint;
    Completer<void> opened;
    try {
        if (!m_owner.ip || m_owner.ip->isEmpty())
            throw StateError(u"Owner "_s + m_owner.fingerprint + u" has no IP address"_s);
        if (m_owner.https) {
            QSslConfiguration tls = m_identity ? clientTlsConfiguration(m_identity->privateKey.toLatin1(),
                                                                         m_identity->certificate.toLatin1())
                                               : QSslConfiguration::defaultConfiguration();
            // Nothing is trusted by a chain: every certificate comes to the pin check below,
            // which decides before the upgrade request leaves.
            tls.setCaCertificates({});
            socket->setSslConfiguration(tls);
        }
        // With no CA certificates the chain check fails, which brings the handshake here. Unless
        // the pin holds the errors are not ignored, and Qt then drops the connection.
        QObject::connect(socket, &QWebSocket::sslErrors, opening.get(), [socket, expected](const QList<QSslError> &) {
            if (pinHolds(socket->sslConfiguration().peerCertificate(), expected))
                socket->ignoreSslErrors();
        });
        QObject::connect(socket, &QWebSocket::connected, opening.get(), [opened]() mutable { opened.complete(); });
        auto fail = [opened](const QString &why) mutable {
            opened.completeError(std::make_exception_ptr(SocketException(u"WebSocket connect failed: "_s + why)));
        };
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), opening.get(),
                         [fail, socket](QAbstractSocket::SocketError) mutable { fail(socket->errorString()); });
        // A refused or failed connection ends before its error is told; the error's own text is
        // the one to report, so the end waits for the turn after it.
        QObject::connect(socket, &QWebSocket::disconnected, opening.get(), [fail, socket]() mutable {
            QTimer::singleShot(0, [fail, socket = QPointer<QWebSocket>(socket)]() mutable {
                // UnknownSocketError is what a socket reports when no error has occurred, so its
                // text would say nothing useful. The QPointer covers a socket deleted before this
                // turn.
                const bool failed = socket && socket->error() != QAbstractSocket::UnknownSocketError;
                fail(failed ? socket->errorString() : u"the connection closed before the handshake ended"_s);
            });
        });
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, opening.get(), [opened, limit = m_connectTimeout]() mutable {
            opened.completeError(std::make_exception_ptr(TimeoutException(
                u"WebSocket connect timed out after "_s + QString::number(limit.count()) + u" ms"_s)));
        });
        // One limit covers the whole opening: TCP, TLS and the WebSocket upgrade.
        timer.start(m_connectTimeout);
        socket->open(QUrl(eventsUrl(m_owner)));
        const SharedFuture<void> openedFuture = opened.future();
        co_await openedFuture;
        timer.stop();
        opening.reset();
        // The sslErrors handler runs only when Qt finds an error, so the pin is checked here for a
        // handshake that raised none.
        if (m_owner.https && !pinHolds(socket->sslConfiguration().peerCertificate(), expected))
            throw TlsException(u"The owner's certificate is not the one expected"_s);
        // While connecting, m_socket is still unset and dispose() has nothing to abort; it only
        // leaves this flag, which ends the attempt here.
        if (m_disposed)
            throw StateError(u"Owner connection was disposed while connecting"_s);
    } catch (...) {
        // Dropped before abort(), whose disconnected signal would otherwise reach the opening
        // handlers.
        opening.reset();
        socket->abort();
        socket->deleteLater();
        const auto error = std::current_exception();
        // Cleared before onError, so a callback that calls connect() again starts a new attempt
        // instead of joining this failed one.
        m_connecting.reset();
        if (m_callbacks.onError)
            m_callbacks.onError(error);
        done.completeError(error);
        co_return;
    }
    m_socket = socket;
    m_listening = std::make_unique<QObject>();
    // The handlers hold a weak pointer, so an open socket does not keep its connection alive.
    const std::weak_ptr<OwnerConnection> weak = self;
    QObject::connect(socket, &QWebSocket::textMessageReceived, m_listening.get(), [weak](const QString &text) {
        if (auto connection = weak.lock())
            connection->onFrame(text);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, m_listening.get(), [weak](const QByteArray &bytes) {
        // Events travel as text; a binary frame never reads as one.
        if (auto connection = weak.lock())
            connection->onFrame(QString::fromLatin1(bytes.toHex()));
    });
    // Copied out of the object, so the queued call below works even if the connection is destroyed
    // before it runs.
    const auto onDone = m_callbacks.onDone;
    QObject::connect(socket, &QWebSocket::disconnected, m_listening.get(), [weak, socket, onDone]() {
        socket->deleteLater();
        if (auto connection = weak.lock())
            connection->onSocketEnded();
        // Queued: the end may come from inside a close of ours.
        QTimer::singleShot(0, [onDone] {
            if (onDone)
                onDone();
        });
    });
    m_connecting.reset();
    // Sent before done completes, so whoever waits in connect() resumes with the rooms already
    // requested.
    sendSubscribe();
    done.complete();
}

// Only forgets the socket, so that connect() can open another. m_listening stays, because this
// runs inside one of its handlers; the next successful connect replaces it.
void OwnerConnection::onSocketEnded()
{
    m_socket.clear();
}

// A frame that does not parse is reported and dropped, and the channel stays open. The room filter
// applies on arrival: an event already queued still runs if its room leaves roomIds later.
void OwnerConnection::onFrame(const QString &text)
{
    std::optional<RoomEventDto> event;
    try {
        const QByteArray utf8 = text.toUtf8();
        event = RoomEventDto::fromJson(decodeJsonObject(utf8, u"RoomEventDto"));
    } catch (...) {
        if (m_callbacks.onError)
            m_callbacks.onError(std::current_exception());
        return;
    }
    if (!roomIds.contains(event->roomId))
        return;
    auto applying = applyQueued(m_eventChain, m_callbacks.onEvent, m_callbacks.onError, *event);
    detached(std::move(applying), log());
}

void OwnerConnection::sendSubscribe()
{
    // Sent even when the rooms are those sent before: the owner checks membership anew, so a
    // room refused before (a join not yet approved) may be taken now.
    if (!isActive())
        return;
    Json subscribe = Json::array();
    for (const QString &roomId : roomIds)
        subscribe.push_back(toJson(roomId));
    Json frame = Json::object();
    frame["peerId"] = toJson(m_localPeerId);
    frame["alias"] = toJson(m_localAlias);
    frame["subscribe"] = subscribe;
    m_socket->sendTextMessage(QString::fromUtf8(serializeJson(frame)));
}

// Keeps m_listening, unlike the destructor, so aborting an open socket still leads to onDone.
void OwnerConnection::dispose()
{
    m_disposed = true;
    // Aborted, not closed: a close handshake could wait on an owner that is gone.
    if (m_socket)
        m_socket->abort();
}

} // namespace varnesk
