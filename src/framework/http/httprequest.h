#pragma once

#include "framework/chunksource.h"
#include "framework/http/requestparser.h"
#include "framework/json.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

class HttpConnection;
class ServerWebSocket;
struct HttpBodyState;

// The text of a {"message": ...} answer. A class with a constructor, not an aggregate: GCC 12
// destroys an aggregate temporary twice when it is built inside a co_await expression.
class JsonMessage
{
public:
    explicit JsonMessage(QString text) : m_text(std::move(text)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// One request, handed to its handler by reference for the time of the call. It reads the body
// as a stream and writes exactly one answer. Every operation runs on the event loop.
class HttpRequest
{
public:
    HttpRequest(RequestHead head, QPointer<HttpConnection> connection,
                std::shared_ptr<HttpBodyState> body);
    ~HttpRequest();
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    // The request as sent: method text, raw target and path (never percent-decoded), raw query.
    const QByteArray &method() const { return m_head.method; }
    const QByteArray &target() const { return m_head.target; }
    const QByteArray &path() const { return m_head.path; }
    const QByteArray &rawQuery() const { return m_head.rawQuery; }
    const RequestHead &head() const { return m_head; }
    std::optional<QByteArray> header(QByteArrayView name) const { return m_head.header(name); }

    // The query decoded by the form rules ("+" is a space, then percent-decoding, UTF-8).
    const QList<std::pair<QString, QString>> &queryItems() const { return m_query; }
    // The first value of a query parameter, absent when missing.
    std::optional<QString> queryParameter(QStringView name) const;

    // The remote address as dotted text, e.g. 192.168.1.20.
    QString ip() const;
    // Upper-case hex SHA-256 of the client certificate's DER form; absent on plain HTTP and when
    // the client presented none.
    std::optional<QString> clientFingerprint() const;
    bool isHttps() const;

    // The body as a pulled stream: chunks as they arrive, absent at the end. A broken, stalled
    // or dropped body throws (FormatException, TimeoutException, SocketException). The first
    // read answers "Expect: 100-continue". Every call returns a reader of the same stream.
    ChunkSource body();
    // The whole body as strict UTF-8. A body over the cap or not UTF-8 raises a FormatException
    // and nothing is written, so the handler answers the failure itself.
    QCoro::Task<QString> readAsString();

    // --- the answer: exactly one of the respond operations per request ---
    bool headersSent() const { return m_headersSent; }
    // Writes status, the JSON content type and the payload: body, or {} without one, or
    // {"message": text}. A second answer raises a StateError "Header already sent" and writes
    // nothing. A 204 carries no body.
    QCoro::Task<void> respondJson(int status, std::optional<Json> body = std::nullopt);
    QCoro::Task<void> respondJson(int status, JsonMessage message);
    // A complete answer with a fixed body; an empty contentType means plain UTF-8 text.
    QCoro::Task<void> respond(int status, QByteArray body, QByteArray contentType = {},
                              HttpHeaders headers = {});
    // A streamed answer: Content-Length when length is given (the source must yield exactly
    // that many bytes), chunked otherwise. Writes wait for the peer above the high-water mark.
    QCoro::Task<void> respondStream(int status, HttpHeaders headers, ChunkSource body,
                                    std::optional<qint64> length);
    // Drops the connection without a (further) answer; the peer sees it close.
    void abortConnection();

    // --- WebSocket ---
    // The head asks for a WebSocket upgrade.
    bool isWebSocketUpgrade() const;
    // On a route declared with addWebSocketRoute, the upgraded socket; null when the request was
    // no upgrade or the socket was taken already. The socket no longer belongs to the HTTP
    // server, so it outlives the server's close(); its I/O runs on one of the server's socket
    // threads. Delete it with deleteLater() when its own signal ends it.
    std::unique_ptr<ServerWebSocket> takeWebSocket();

    // --- for the server and the router ---
    bool responseFinished() const { return m_finished; }
    bool closeAfterResponse() const { return m_closeAfter; }
    bool keepAliveRequested() const;
    void setWebSocket(std::unique_ptr<ServerWebSocket> socket);
    void setPathParams(QHash<QString, QString> params) { m_pathParams = std::move(params); }
    const QHash<QString, QString> &pathParams() const { return m_pathParams; }

private:
    HttpConnection &connection() const;
    void claimResponse(int status, const HttpHeaders &headers);
    QByteArray responseHead(int status, const HttpHeaders &headers, QByteArrayView contentType,
                            std::optional<qint64> length, bool *chunkedBody = nullptr);

    RequestHead m_head;
    QList<std::pair<QString, QString>> m_query;
    QPointer<HttpConnection> m_connection;
    std::shared_ptr<HttpBodyState> m_body;
    QHash<QString, QString> m_pathParams;
    std::unique_ptr<ServerWebSocket> m_webSocket;
    bool m_upgraded = false;
    bool m_headersSent = false;
    bool m_finished = false;
    bool m_closeAfter = false;
};

// Path parameters of a matched route, attached to the request while it is handled.
namespace PathParamAttach {
void attach(HttpRequest &request, QHash<QString, QString> params);
// The attached map, or an empty map.
QHash<QString, QString> read(const HttpRequest &request);
} // namespace PathParamAttach

} // namespace varnesk
