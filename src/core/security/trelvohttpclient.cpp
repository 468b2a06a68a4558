/*
 * Sends HTTP requests through Qt's network stack and judges a TLS peer by a pinned certificate
 * fingerprint, or by the platform's own checks in platform trust mode. send and stream share one
 * path: start chooses the pin, builds the request and wraps the reply in an HttpExchange,
 * awaitHead waits for the answer's head, and readChunk takes the body. The exchange turns Qt's
 * signals into wake-ups for one waiting coroutine and keeps the failure that this coroutine then
 * rethrows. Network managers are kept per pin and bulk flag, and dropping one ends the exchanges
 * that run on it.
 */
#include "core/security/trelvohttpclient.h"

#include "core/security/securitycontext.h"
#include "framework/errors.h"
#include "framework/http/tlsconfig.h"
#include "framework/logger.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QTimer>

#include <coroutine>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("TrelvoHttpClient");

// The largest piece readChunk hands out at once.
constexpr qint64 kChunkSize = 64 * 1024;
// Read buffer of a reply. Once it is full, Qt stops reading from the socket until the reader takes
// some, which slows the sender down.
constexpr qint64 kStreamBuffer = 1024 * 1024;

// Header names compare ignoring case, and the first match wins when a name occurs twice.
std::optional<QByteArray> findHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::chrono::milliseconds::rep ms(std::chrono::milliseconds value)
{
    return value.count();
}

// A pulled stream read as a sequential device, so the network stack can upload it. It asks
// for the next chunk only when the previous one has been taken.
class ChunkSourceDevice : public QIODevice
{
public:
    explicit ChunkSourceDevice(ChunkSource source, QObject *parent)
        : QIODevice(parent)
        , m_source(std::move(source))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    // The source may have ended while bytes are still buffered; the device is at its end only when
    // those are taken too.
    bool atEnd() const override { return m_ended && m_buffer.isEmpty(); }
    qint64 bytesAvailable() const override { return m_buffer.size() + QIODevice::bytesAvailable(); }

protected:
    // Returns 0 for "nothing yet" and -1 for the end. An empty buffer starts a pull and returns 0
    // at once; readyRead tells the network stack when to ask again.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_buffer.isEmpty()) {
            if (m_ended)
                return -1;
            pull();
            return 0;
        }
        // A chunk may be larger than the request: of 100 bytes with maxSize 16, 16 are returned
        // and 84 stay for the next calls.
        const qint64 n = qMin(maxSize, qint64(m_buffer.size()));
        memcpy(data, m_buffer.constData(), size_t(n));
        m_buffer.remove(0, n);
        return n;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void pull()
    {
        // The stack may read again while a chunk is on its way; a second call of the source would
        // then overlap the first.
        if (m_pulling)
            return;
        m_pulling = true;
        // With this as the context, a chunk that arrives after the device is gone is dropped.
        QCoro::connect(next(m_source), this, [this](std::optional<QByteArray> chunk) {
            m_pulling = false;
            if (chunk)
                m_buffer += *chunk;
            else
                m_ended = true;
            // Emitted at the end as well, since only another read can return the -1. After an
            // empty chunk that read simply starts the next pull.
            Q_EMIT readyRead();
        });
    }

    // Static and with its own copy of the source, so the coroutine touches no member if the device
    // is deleted while the source is still working.
    static QCoro::Task<std::optional<QByteArray>> next(ChunkSource source)
    {
        try {
            co_return co_await source();
        } catch (const std::exception &e) {
            // Ending early makes the upload fail; the exchange reports this text.
            log.warning(u"A request body failed while uploading"_s, e);
            co_return std::nullopt;
        }
    }

    ChunkSource m_source;
    QByteArray m_buffer;
    bool m_pulling = false;
    bool m_ended = false;
};

} // namespace

// One request in flight: the reply, its time limits and the pin checks. One coroutine at a time
// waits with `co_await nextChange()` after checking the state; it is resumed from the event loop
// after the next step (head, data, end), never inside the network stack's signals.
class HttpExchange : public QObject, public std::enable_shared_from_this<HttpExchange>
{
public:
    struct ChangeAwaiter
    {
        HttpExchange *exchange;
        bool await_ready() const noexcept { return false; }
        // There is room for one handle: a second waiter would replace the first, which would then
        // not be resumed.
        void await_suspend(std::coroutine_handle<> waiter) noexcept { exchange->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    ChangeAwaiter nextChange() { return {this}; }

    // Waits for more of the body. While someone waits, the body may stand still for the head
    // limit at most; a streamed body whose reader is busy elsewhere is not timed.
    ChangeAwaiter nextBodyChange()
    {
        if (m_bodyLimit && !m_finished)
            startTimer(m_bodyTimer, *m_bodyLimit, u"No response body data within "_s);
        return nextChange();
    }
    // Stops the standstill limit while the reader works on its chunk; the next wait starts it
    // afresh.
    void bodyTaken() { m_bodyTimer.stop(); }

    HttpExchange(QNetworkReply *reply, std::optional<QString> expected, const HttpOptions &options,
                 QString description, bool platformTrust)
        : m_reply(reply)
        , m_expected(std::move(expected))
        , m_description(std::move(description))
        , m_bodyLimit(options.headTimeout)
    {
        // In platform trust mode the errors are only recorded, not ignored, so Qt fails the
        // handshake itself. rethrowFailure prefers this recorded text to the reply's own error.
        connect(reply, &QNetworkReply::sslErrors, this, [this, platformTrust](const QList<QSslError> &errors) {
            if (platformTrust) {
                QStringList texts;
                for (const QSslError &error : errors)
                    texts.append(error.errorString());
                m_failure = std::make_exception_ptr(TlsException(m_description + u": "_s + texts.join(u"; "_s)));
                return;
            }
            // Peers use self-signed certificates: the decision is the pin, not the chain.
            if (pinHolds())
                m_reply->ignoreSslErrors();
            else
                m_failure = std::make_exception_ptr(TlsException(refusal(errors)));
        });
        // Runs for a certificate that raised no chain errors too, so a valid chain does not
        // replace the pin.
        connect(reply, &QNetworkReply::encrypted, this, [this] { checkPin(); });
        // Hands over from the open limit to the head limit. An answer can come before the request
        // is fully sent, hence the test for a head. options is captured by value because the
        // constructor's reference does not last.
        connect(reply, &QNetworkReply::requestSent, this, [this, options] {
            m_openTimer.stop();
            if (options.headTimeout && !m_head)
                startTimer(m_headTimer, *options.headTimeout, u"No response head within "_s);
        });
        // Progress counts as a sign of life. With a head limit of 10 s and a step every 3 s, a
        // long upload does not time out; once sent equals total, the limit runs on undisturbed.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (m_headTimer.isActive() && sent < total)
                m_headTimer.start();
            if (m_bodyTimer.isActive())
                m_bodyTimer.start();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            // Metadata without a status is not an answer yet.
            if (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                return;
            // A kept-alive connection emits no second encrypted(): check every answer.
            if (!checkPin())
                return;
            // Set only after the pin check, so head() being true means that the pin held for this
            // answer.
            m_head = true;
            m_openTimer.stop();
            m_headTimer.stop();
            notify();
        });
        connect(reply, &QIODevice::readyRead, this, [this] {
            if (m_bodyTimer.isActive())
                m_bodyTimer.start();
            notify();
        });
        // An abort ends here too, so limits stop and the waiter wakes however the exchange ends.
        connect(reply, &QNetworkReply::finished, this, [this] {
            m_openTimer.stop();
            m_headTimer.stop();
            m_bodyTimer.stop();
            m_finished = true;
            notify();
        });
        // Deleting a manager deletes its replies. m_reply is already null at this point and can't
        // be asked for an error, so the reason has to be stored here.
        connect(reply, &QObject::destroyed, this, [this] {
            // A reply closed with its answer still unread takes that answer with it: a failure
            // too, never a shorter body.
            if (!m_finished || !m_drained) {
                // An earlier reason, such as a refused pin or a passed limit, is kept.
                if (!m_failure)
                    m_failure = std::make_exception_ptr(SocketException(m_description + u": the client was closed"_s));
                m_finished = true;
                notify();
            }
        });
        // Covers everything up to requestSent, including connecting and the TLS handshake.
        if (options.openTimeout)
            startTimer(m_openTimer, *options.openTimeout, u"The request was not sent within "_s);
    }

    ~HttpExchange() override
    {
        // The reply is already null if its manager went first. Otherwise it is this object's to
        // delete, as automatic deletion is off; deleteLater is used because the call may come from
        // within the reply's own signal.
        if (m_reply) {
            if (!m_finished)
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    // Null once the manager, and the reply with it, has been deleted.
    QNetworkReply *reply() const { return m_reply; }
    bool head() const { return m_head; }
    bool finished() const { return m_finished; }
    // The whole body has been taken.
    void drained() { m_drained = true; }
    const QString &description() const { return m_description; }

    // Throws the exchange's failure, if any; a status is an answer, not a failure.
    void rethrowFailure() const
    {
        // The stored reason goes first: after an abort the reply itself knows only that it was
        // cancelled.
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!m_finished || !m_reply)
            return;
        const auto error = m_reply->error();
        // Codes below ContentAccessDenied are connection, TLS and proxy errors. The codes from
        // there on mostly mirror statuses: a 404 shows up as ContentNotFoundError and, with a
        // head, is returned as an answer. A connection lost after the head still throws, so a cut
        // body does not pass for a whole one.
        const bool transport = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
            || error == QNetworkReply::ProtocolFailure;
        if (!transport && (m_head || error == QNetworkReply::NoError))
            return;
        const QString text = m_description + u": "_s + m_reply->errorString();
        if (error == QNetworkReply::SslHandshakeFailedError)
            throw TlsException(text);
        if (error == QNetworkReply::TimeoutError)
            throw TimeoutException(text);
        throw SocketException(text);
    }

    // Usable right after awaitHead: a reply deleted before then has left a failure, which
    // awaitHead throws.
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    HttpHeaders headers() const
    {
        HttpHeaders list;
        for (const auto &pair : m_reply->rawHeaderPairs())
            list.append({pair.first, pair.second});
        return list;
    }

private:
    void notify()
    {
        // A step that comes while nobody waits is not remembered, so waiters look at the state
        // before each wait. Several signals before the timer fires, such as head and first data,
        // lead to one resume.
        if (!m_waiter || m_resumeQueued)
            return;
        m_resumeQueued = true;
        // The waiter may drop the last owner, so it runs outside this object's own calls.
        QTimer::singleShot(0, [weak = weak_from_this()] {
            // The lock also keeps the object alive until the resumed coroutine suspends or ends.
            const auto self = weak.lock();
            if (!self)
                return;
            self->m_resumeQueued = false;
            // The handle is cleared before resuming, since the coroutine may wait again and store
            // a new one during the call.
            if (auto waiter = std::exchange(self->m_waiter, {}))
                waiter.resume();
        });
    }

    bool pinHolds() const
    {
        // Without an expected fingerprint there is nothing to compare, as for plain http.
        if (!m_expected)
            return true;
        const QSslCertificate certificate = m_reply->sslConfiguration().peerCertificate();
        // A missing certificate counts as a mismatch when a pin is expected.
        return !certificate.isNull()
            && sameFingerprint(certificateFingerprint(certificate.toDer()), *m_expected);
    }

    QString refusal(const QList<QSslError> &) const
    {
        return m_description + u": the peer's certificate is not the one expected"_s;
    }

    void fail(std::exception_ptr failure)
    {
        // After the end or an earlier failure nothing changes, so the first reason stays.
        if (m_finished || m_failure)
            return;
        // Stored before the abort, which finishes the exchange and so lets the waiter look for the
        // reason.
        m_failure = std::move(failure);
        m_reply->abort();
    }

    // On a refused pin the reply is aborted before it sends anything more.
    bool checkPin()
    {
        // An earlier failure of another kind returns false as well, so the caller does not accept
        // a head after it.
        if (m_failure || pinHolds())
            return !m_failure;
        m_failure = std::make_exception_ptr(TlsException(refusal({})));
        m_reply->abort();
        return false;
    }

    void startTimer(QTimer &timer, std::chrono::milliseconds limit, const QString &what)
    {
        // A running limit is not extended by waiting again; only data or upload progress restarts
        // it.
        if (timer.isActive())
            return;
        timer.setSingleShot(true);
        timer.setInterval(limit);
        // The timer is used again for later waits; without this each start would add one more
        // timeout handler.
        disconnect(&timer, &QTimer::timeout, this, nullptr);
        connect(&timer, &QTimer::timeout, this, [this, limit, what] {
            fail(std::make_exception_ptr(
                TimeoutException(m_description + u": "_s + what + QString::number(ms(limit)) + u" ms"_s)));
        });
        timer.start();
    }

    QPointer<QNetworkReply> m_reply;
    std::optional<QString> m_expected;
    QString m_description;
    std::optional<std::chrono::milliseconds> m_bodyLimit;
    QTimer m_openTimer;
    QTimer m_headTimer;
    QTimer m_bodyTimer;
    std::exception_ptr m_failure;
    bool m_head = false;
    bool m_finished = false;
    // Tells a reply deleted after its body was fully read from one that took unread data with it.
    bool m_drained = false;
    bool m_resumeQueued = false;
    std::coroutine_handle<> m_waiter;
};

namespace {

// Waits until the exchange has a head, or fails.
QCoro::Task<void> awaitHead(std::shared_ptr<HttpExchange> exchange)
{
    // A wake-up says only that something changed, so the state is tested again each time.
    while (!exchange->head() && !exchange->finished())
        co_await exchange->nextChange();
    // Goes before the test for a head, so that a known cause wins over the general text below.
    exchange->rethrowFailure();
    if (!exchange->head())
        throw SocketException(u"The peer closed the connection without an answer"_s);
}

QCoro::Task<std::optional<QByteArray>> readChunk(std::shared_ptr<HttpExchange> exchange)
{
    for (;;) {
        QNetworkReply *reply = exchange->reply();
        // Bytes that have arrived are handed out before the end or a failure is looked at.
        if (reply && reply->bytesAvailable() > 0) {
            exchange->bodyTaken();
            // With 150 KiB waiting, three calls return 64, 64 and 22 KiB.
            co_return reply->read(kChunkSize);
        }
        if (exchange->finished() || !reply) {
            exchange->rethrowFailure();
            // Only after rethrowFailure has passed: from here on, losing the reply is no longer a
            // failure.
            exchange->drained();
            co_return std::nullopt;
        }
        co_await exchange->nextBodyChange();
    }
}

} // namespace

struct TrelvoHttpClient::Tls
{
    // Empty without an identity; start then leaves the request on Qt's default TLS configuration
    // and no client certificate is set.
    std::optional<QSslConfiguration> configuration;
};

HttpBody HttpBody::json(QByteArray utf8)
{
    HttpBody body;
    body.bytes = std::move(utf8);
    body.contentType = "application/json";
    return body;
}

// The size must be known beforehand, since it becomes the Content-Length; start throws a
// StateError for a negative one.
HttpBody HttpBody::fromSource(ChunkSource source, qint64 size, QByteArray contentType)
{
    HttpBody body;
    body.source = std::move(source);
    body.size = size;
    body.contentType = std::move(contentType);
    return body;
}

// The device stays the caller's and has to live until the upload is over. With a negative size,
// start uses the device's own size, which works only for one that is not sequential.
HttpBody HttpBody::fromDevice(QIODevice *device, qint64 size, QByteArray contentType)
{
    HttpBody body;
    body.device = device;
    body.size = size;
    body.contentType = std::move(contentType);
    return body;
}

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

std::optional<QByteArray> HttpStreamedResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

// User info, query and fragment can carry tokens and are left out of logs and error texts:
// /a?token=1#x becomes /a.
QString loggableUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

TrelvoHttpClient::TrelvoHttpClient(std::optional<StoredSecurityContext> identity,
                                   ExpectedFingerprint expected)
    : m_tls(std::make_unique<Tls>())
    , m_expected(std::move(expected))
{
    if (identity)
        m_tls->configuration = clientTlsConfiguration(identity->privateKey.toLatin1(), identity->certificate.toLatin1());
}

TrelvoHttpClient::~TrelvoHttpClient() = default;

// Has no identity and no pin callback; the flag makes the exchange keep to the platform's verdict
// on the chain.
std::unique_ptr<TrelvoHttpClient> TrelvoHttpClient::withPlatformTrust()
{
    auto client = std::make_unique<TrelvoHttpClient>(std::nullopt, ExpectedFingerprint{});
    client->m_platformTrust = true;
    return client;
}

// Deletes the replies along with the managers, so an exchange whose body is not fully read ends
// with a SocketException.
void TrelvoHttpClient::close()
{
    m_managers.clear();
}

void TrelvoHttpClient::closePinned(const QString &fingerprint)
{
    // Same upper-case key as in manager(). Both the bulk and the ordinary connections of this pin
    // go; those of other pins stay.
    const QString key = fingerprint.toUpper();
    m_managers.erase({key, false});
    m_managers.erase({key, true});
}

// Qt reuses connections within one manager, so a connection opened under one pin does not serve a
// request with another. The bulk flag gives such requests connections of their own. "ab12" and
// "AB12" share an entry.
QNetworkAccessManager &TrelvoHttpClient::manager(const QString &fingerprint, bool bulk)
{
    auto &slot = m_managers[{fingerprint.toUpper(), bulk}];
    if (!slot) {
        slot = std::make_unique<QNetworkAccessManager>();
        slot->setProxy(QNetworkProxy::NoProxy);
        // A redirect comes back to the caller as an answer, because another host may need another
        // pin.
        slot->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        slot->setStrictTransportSecurityEnabled(false);
        // The exchange deletes its reply itself; Qt doing so too would take away a body that is
        // still being read.
        slot->setAutoDeleteReplies(false);
        slot->setCookieJar(nullptr);
    }
    return *slot;
}

std::shared_ptr<HttpExchange> TrelvoHttpClient::start(const QByteArray &method, const QUrl &url,
                                                     HttpBody body, const HttpOptions &options)
{
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s))
        throw SocketException(u"Not an http or https URL: "_s + loggableUrl(url));
    const bool https = url.scheme() == u"https"_s;
    std::optional<QString> expected;
    // A fingerprint given with the request wins over the client's callback; plain http gets none.
    if (https && options.expectedFingerprint)
        expected = options.expectedFingerprint;
    else if (https && m_expected)
        expected = m_expected(url.host(), url.port(443));

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (https && m_tls->configuration)
        request.setSslConfiguration(*m_tls->configuration);
    if (!body.contentType.isEmpty())
        request.setRawHeader("Content-Type", body.contentType);
    // setRawHeader replaces an earlier value, so a Content-Type given by the caller wins over the
    // body's.
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);

    QIODevice *device = body.device;
    std::unique_ptr<QIODevice> ownedDevice;
    // A source takes precedence over a device, and a device over bytes.
    if (body.source) {
        if (body.size < 0)
            throw StateError(u"A streamed request body needs its size"_s);
        ownedDevice = std::make_unique<ChunkSourceDevice>(std::move(body.source), nullptr);
        device = ownedDevice.get();
    }
    if (device) {
        // A given size wins; otherwise a random-access device is asked, and a sequential one
        // leaves -1, which is refused.
        const qint64 size = body.size >= 0 ? body.size : (device->isSequential() ? -1 : device->size());
        if (size < 0)
            throw StateError(u"A sequential request body needs its size"_s);
        request.setHeader(QNetworkRequest::ContentLengthHeader, size);
        // Without this Qt would read a sequential device to its end into memory before sending. It
        // needs the Content-Length set above.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    }

    QNetworkAccessManager &nam = manager(expected.value_or(QString()), options.bulk);
    QNetworkReply *reply = nullptr;
    if (device)
        reply = nam.sendCustomRequest(request, method, device);
    else if (!body.bytes.isEmpty())
        reply = nam.sendCustomRequest(request, method, body.bytes);
    else
        reply = nam.sendCustomRequest(request, method);
    // The device must last as long as the upload, so the reply takes it over. Until then the
    // unique_ptr frees it if something throws.
    if (ownedDevice)
        ownedDevice.release()->setParent(reply);

    const QString description = QString::fromLatin1(method) + u' ' + loggableUrl(url);
    log.fine(description);
    // The exchange has to be owned by a shared_ptr: notify resumes through weak_from_this, which
    // would otherwise be empty and leave the waiter asleep.
    return std::make_shared<HttpExchange>(reply, std::move(expected), options, description, m_platformTrust);
}

QCoro::Task<HttpResponse> TrelvoHttpClient::get(QUrl url, HttpOptions options)
{
    // Named first: GCC 12 destroys an aggregate temporary of a co_await expression twice.
    auto sending = send("GET", std::move(url), HttpBody{}, std::move(options));
    co_return co_await std::move(sending);
}

QCoro::Task<HttpResponse> TrelvoHttpClient::post(QUrl url, QByteArray jsonBody, HttpOptions options)
{
    co_return co_await send("POST", std::move(url), HttpBody::json(std::move(jsonBody)),
                            std::move(options));
}

QCoro::Task<HttpResponse> TrelvoHttpClient::send(QByteArray method, QUrl url, HttpBody body,
                                                 HttpOptions options)
{
    std::shared_ptr<HttpExchange> exchange = start(method, url, std::move(body), options);
    // Taken chunk by chunk like a stream: the network stack then holds little beyond what is
    // counted here, however busy the event loop is.
    exchange->reply()->setReadBufferSize(kStreamBuffer);
    co_await awaitHead(exchange);
    HttpResponse response;
    response.status = exchange->status();
    response.headers = exchange->headers();
    const qint64 cap = options.maxBodySize;
    const auto tooLarge = [&] {
        // Dropping the exchange aborts the transfer.
        return SocketException(exchange->description() + u": the answer is larger than "_s + QString::number(cap)
                               + u" bytes"_s);
    };
    bool known = false;
    const qint64 length = exchange->reply()->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Refuses an announced size before reading any body; exactly cap bytes are allowed.
    if (known && length > cap)
        throw tooLarge();
    for (;;) {
        auto reading = readChunk(exchange);
        const std::optional<QByteArray> chunk = co_await std::move(reading);
        if (!chunk)
            break;
        // Needed as well, for answers that announce no length. Tested before appending, so the
        // body never exceeds the cap: with a cap of 1000 and 900 held, 100 more pass and 101
        // throw.
        if (response.body.size() + chunk->size() > cap)
            throw tooLarge();
        response.body += *chunk;
    }
    co_return response;
}

QCoro::Task<HttpStreamedResponse> TrelvoHttpClient::stream(QByteArray method, QUrl url,
                                                           HttpBody body, HttpOptions options)
{
    std::shared_ptr<HttpExchange> exchange = start(method, url, std::move(body), options);
    // Returns with only the head read, so this buffer bounds what piles up while the caller is
    // slow.
    exchange->reply()->setReadBufferSize(kStreamBuffer);
    co_await awaitHead(exchange);
    HttpStreamedResponse response;
    response.status = exchange->status();
    response.headers = exchange->headers();
    // The function owns the exchange: destroying its last copy aborts an unfinished transfer.
    // Calls must not overlap, since the exchange holds one waiter.
    response.body = [exchange] { return readChunk(exchange); };
    // Taken now, while the reply still exists; for plain http the field keeps its default.
    if (QNetworkReply *reply = exchange->reply(); reply && url.scheme() == u"https"_s)
        response.peerCertificate = reply->sslConfiguration().peerCertificate().toDer();
    co_return response;
}

std::unique_ptr<TrelvoHttpClient> createTrelvoHttpClient(
    std::optional<StoredSecurityContext> securityContext, ExpectedFingerprint expectedFingerprint)
{
    return std::make_unique<TrelvoHttpClient>(std::move(securityContext),
                                              std::move(expectedFingerprint));
}

} // namespace varnesk

