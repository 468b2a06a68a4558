#pragma once

#include "framework/chunksource.h"
#include "models/persistence/storedsecuritycontext.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace varnesk {

// The fingerprint expected of the peer at a host and port, or absent to accept any certificate.
using ExpectedFingerprint = std::function<std::optional<QString>(const QString &host, int port)>;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The largest buffered answer a call takes unless it says otherwise.
inline constexpr qint64 defaultMaxBodySize = 16 * 1024 * 1024;

struct HttpOptions
{
    HttpHeaders headers;
    // From the call until the request is sent (queue, connect, TLS, request head).
    std::optional<std::chrono::milliseconds> openTimeout;
    // From the request sent until the response head; restarted while a body is still uploading.
    // After the head, the longest the body may stand still: every chunk restarts it, so a long
    // transfer that keeps moving is never cut off, and a peer that stops cannot hold the call.
    std::optional<std::chrono::milliseconds> headTimeout;
    // A buffered answer grows in memory: past this it fails instead. A streamed body is its
    // reader's to bound.
    qint64 maxBodySize = defaultMaxBodySize;
    // Large transfers run on their own connections so they never hold up API calls.
    bool bulk = false;
    // The fingerprint this call's peer must present, in place of the client's lookup: one client
    // can then serve calls to many peers, each pinned.
    std::optional<QString> expectedFingerprint;
};

// A request body: bytes, a pulled stream, or a device (not owned; it must outlive the call).
// A stream or a sequential device needs its size, sent as the content length.
struct HttpBody
{
    QByteArray bytes;
    ChunkSource source;
    QIODevice *device = nullptr;
    qint64 size = -1;
    QByteArray contentType;

    static HttpBody json(QByteArray utf8);
    static HttpBody fromSource(ChunkSource source, qint64 size, QByteArray contentType = {});
    static HttpBody fromDevice(QIODevice *device, qint64 size = -1, QByteArray contentType = {});
    bool isEmpty() const { return bytes.isEmpty() && !source && !device; }
};

struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared ignoring case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// A response whose body is pulled chunk by chunk; dropping it (and its body) ends the transfer.
struct HttpStreamedResponse
{
    int status = 0;
    HttpHeaders headers;
    ChunkSource body;
    // The server's certificate in DER form as this answer's connection presented it; empty over
    // plain HTTP.
    QByteArray peerCertificate;

    std::optional<QByteArray> header(QByteArrayView name) const;
};

class HttpExchange;

// The HTTP client toward peers. It presents this device's certificate (none without an
// identity). Where the lookup names a fingerprint for the connection's host and port it accepts
// only that certificate, before any request byte leaves; elsewhere it accepts any. HTTP/1.1 only,
// redirects are returned, not followed, no proxy, no cookies. Each expected fingerprint gets its
// own connection pool, so a kept-alive connection never serves another identity.
// Failures: TlsException (handshake, refused certificate), TimeoutException (a time limit),
// SocketException (connection, transfer, a malformed or oversized answer). Any status is an answer.
class TrelvoHttpClient
{
public:
    TrelvoHttpClient(std::optional<StoredSecurityContext> identity, ExpectedFingerprint expected);
    // A client toward public servers: no identity, no pin, and the platform's certificate and
    // host-name checks decide (any TLS error is a TlsException, never ignored).
    static std::unique_ptr<TrelvoHttpClient> withPlatformTrust();
    ~TrelvoHttpClient();
    TrelvoHttpClient(const TrelvoHttpClient &) = delete;
    TrelvoHttpClient &operator=(const TrelvoHttpClient &) = delete;

    QCoro::Task<HttpResponse> get(QUrl url, HttpOptions options = {});
    QCoro::Task<HttpResponse> post(QUrl url, QByteArray jsonBody, HttpOptions options = {});
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, HttpBody body = {},
                                   HttpOptions options = {});
    // Completes with the response head; the body follows through the chunk source.
    QCoro::Task<HttpStreamedResponse> stream(QByteArray method, QUrl url, HttpBody body = {},
                                             HttpOptions options = {});

    // Drops every connection; requests in flight fail with a SocketException.
    void close();
    // Drops the connections pinned to that fingerprint, so a client shared by calls to many
    // peers does not keep a pool for each one it ever met.
    void closePinned(const QString &fingerprint);

private:
    std::shared_ptr<HttpExchange> start(const QByteArray &method, const QUrl &url, HttpBody body,
                                        const HttpOptions &options);
    QNetworkAccessManager &manager(const QString &fingerprint, bool bulk);

    struct Tls;
    std::unique_ptr<Tls> m_tls;
    ExpectedFingerprint m_expected;
    bool m_platformTrust = false;
    std::map<std::pair<QString, bool>, std::unique_ptr<QNetworkAccessManager>> m_managers;
};

// Throws a TlsException when the identity's PEM texts are not a usable key and certificate.
std::unique_ptr<TrelvoHttpClient> createTrelvoHttpClient(
    std::optional<StoredSecurityContext> securityContext, ExpectedFingerprint expectedFingerprint = {});

// A URL as it may appear in a log line: without user info, query or fragment.
QString loggableUrl(const QUrl &url);

} // namespace varnesk
