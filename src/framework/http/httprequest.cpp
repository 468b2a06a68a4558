/*
 * Gives a handler its view of one request: lookups in the parsed head, the body as a pulled
 * stream, and the one answer. An answer passes claimResponse, which refuses a second answer or bad
 * headers before a byte is written, then responseHead, which picks the body framing and decides
 * whether the connection closes. m_headersSent marks an answer as begun and m_finished as fully
 * written, so an exception in between leaves only the first set. The connection may vanish during
 * a co_await, so each write fetches it anew through connection().
 */
#include "framework/http/httprequest.h"

#include "framework/errors.h"
#include "framework/http/httpconnection.h"
#include "framework/http/serverwebsocket.h"
#include "framework/text.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

bool hasNoBody(int status)
{
    return status < 200 || status == 204 || status == 304;
}

// Names the layer writes itself; a handler may not set them.
bool isFramingHeader(QByteArrayView name)
{
    return name.compare("content-length", Qt::CaseInsensitive) == 0
        || name.compare("transfer-encoding", Qt::CaseInsensitive) == 0
        || name.compare("connection", Qt::CaseInsensitive) == 0;
}

void checkHeaders(const HttpHeaders &headers)
{
    // A CR or LF in a value would end the header line early, and the rest would reach the peer as
    // further headers or body.
    for (const auto &[name, value] : headers) {
        bool nameOk = !name.isEmpty();
        for (char c : name) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u >= 0x7f || c == ':')
                nameOk = false;
        }
        if (!nameOk)
            throw FormatException(u"Invalid header name"_s);
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            throw FormatException(u"Header value holds a line break or NUL"_s);
        if (isFramingHeader(name))
            throw FormatException(u"Header "_s + QString::fromLatin1(name) + u" is set by the server"_s);
    }
}

} // namespace

// decodeQuery reads m_head, not head, which is already moved from. This relies on m_head being
// declared before m_query.
HttpRequest::HttpRequest(RequestHead head, QPointer<HttpConnection> connection,
                         std::shared_ptr<HttpBodyState> body)
    : m_head(std::move(head)),
      m_query(decodeQuery(m_head.rawQuery)),
      m_connection(std::move(connection)),
      m_body(std::move(body))
{
}

// Defined here because the unique_ptr member needs the complete ServerWebSocket type to delete it;
// the header only declares that class.
HttpRequest::~HttpRequest() = default;

// The checked way to the connection: it throws instead of returning a dead one. Do not keep the
// reference across a co_await.
HttpConnection &HttpRequest::connection() const
{
    if (m_upgraded)
        throw StateError(u"The connection was upgraded to WebSocket"_s);
    if (!m_connection || !m_connection->isOpen())
        throw SocketException(u"Connection closed"_s);
    return *m_connection;
}

std::optional<QString> HttpRequest::queryParameter(QStringView name) const
{
    for (const auto &[key, value] : m_query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

QString HttpRequest::ip() const
{
    return m_connection ? m_connection->ip() : QString();
}

std::optional<QString> HttpRequest::clientFingerprint() const
{
    return m_connection ? m_connection->clientFingerprint() : std::nullopt;
}

bool HttpRequest::isHttps() const
{
    return m_connection && m_connection->isHttps();
}

// "close" wins over everything else. Without it, HTTP/1.1 stays open by default and HTTP/1.0 only
// with "keep-alive".
bool HttpRequest::keepAliveRequested() const
{
    if (m_head.headerHasToken("connection", "close"))
        return false;
    return m_head.minorVersion >= 1 || m_head.headerHasToken("connection", "keep-alive");
}

// The reader holds copies of the pointers, so it does not touch this request. The captures live in
// the returned ChunkSource, not in the coroutine's frame, so keep that object alive until the task
// is done.
ChunkSource HttpRequest::body()
{
    return [connection = m_connection, state = m_body,
            upgraded = m_upgraded]() -> QCoro::Task<std::optional<QByteArray>> {
        if (upgraded || !state)
            co_return std::nullopt;
        if (!connection)
            throw SocketException(u"Connection closed"_s);
        co_return co_await connection->readBody(state);
    };
}

QCoro::Task<QString> HttpRequest::readAsString()
{
    const qsizetype cap = m_connection ? m_connection->limits().maxTextBodyBytes : 0;
    ChunkSource source = body();
    QByteArray bytes;
    while (auto chunk = co_await source()) {
        // Checked before appending, so the buffer never grows past the cap; a body of exactly cap
        // bytes passes.
        if (bytes.size() + chunk->size() > cap)
            throw FormatException(u"Request body is larger than "_s + QString::number(cap)
                                  + u" bytes"_s);
        bytes.append(*chunk);
    }
    // Validated as a whole, since a multi-byte character may be split between two chunks.
    co_return requireUtf8(bytes, u"Request body");
}

// Every check comes before the flag is set, so a handler whose answer was refused here can still
// send another one. connection() is called only for its exceptions.
void HttpRequest::claimResponse(int status, const HttpHeaders &headers)
{
    if (m_headersSent)
        throw StateError(u"Header already sent"_s);
    if (status < 100 || status > 999)
        throw FormatException(u"Invalid status "_s + QString::number(status));
    checkHeaders(headers);
    (void)connection();
    // Set before the first write suspends, so a second answer started meanwhile is refused.
    m_headersSent = true;
}

QByteArray HttpRequest::responseHead(int status, const HttpHeaders &headers,
                                     QByteArrayView contentType, std::optional<qint64> length,
                                     bool *chunkedBody)
{
    HttpConnection &conn = connection();
    // An unread body would be taken for the next request: read what is buffered, else close.
    if (!keepAliveRequested() || (m_body && !m_body->done && !conn.discardBufferedBody(*m_body)))
        m_closeAfter = true;
    // With no known length, a 200 to an HTTP/1.1 peer is chunked, while a 204 has no framing at
    // all.
    const bool chunked = !hasNoBody(status) && !length && m_head.minorVersion >= 1;
    if (!hasNoBody(status) && !length && !chunked)
        m_closeAfter = true; // an HTTP/1.0 peer reads the body up to the close
    if (chunkedBody)
        *chunkedBody = chunked;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty() && !hasNoBody(status))
        head += "content-type: " + contentType.toByteArray() + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    // A HEAD answer still carries these headers; the callers leave out only the body bytes.
    if (!hasNoBody(status)) {
        if (length)
            head += "content-length: " + QByteArray::number(*length) + "\r\n";
        else if (chunked)
            head += "transfer-encoding: chunked\r\n";
    }
    if (m_closeAfter)
        head += "connection: close\r\n";
    head += "\r\n";
    return head;
}

QCoro::Task<void> HttpRequest::respond(int status, QByteArray body, QByteArray contentType,
                                       HttpHeaders headers)
{
    claimResponse(status, headers);
    if (contentType.isEmpty())
        contentType = "text/plain; charset=utf-8";
    // The length is that of the full body even for HEAD, where the body itself is not appended.
    QByteArray bytes = responseHead(status, headers, contentType, qint64(body.size()));
    if (!hasNoBody(status) && m_head.method != "HEAD")
        bytes += body;
    co_await connection().write(std::move(bytes));
    // Reached only when the write succeeded; a throw leaves the answer claimed but unfinished.
    m_finished = true;
}

QCoro::Task<void> HttpRequest::respondJson(int status, std::optional<Json> body)
{
    QByteArray text;
    if (!hasNoBody(status))
        text = serializeJson(body ? *body : Json::object());
    QByteArray contentType = "application/json; charset=utf-8";
    co_await respond(status, std::move(text), std::move(contentType));
}

QCoro::Task<void> HttpRequest::respondJson(int status, JsonMessage message)
{
    Json payload = Json::object();
    payload["message"] = toJson(message.text());
    co_await respondJson(status, std::move(payload));
}

QCoro::Task<void> HttpRequest::respondStream(int status, HttpHeaders headers, ChunkSource body,
                                             std::optional<qint64> length)
{
    claimResponse(status, headers);
    QByteArray contentType;
    // responseHead writes the content type itself, so it is taken out of the list to appear once.
    // If it is given several times, the last one wins.
    for (const auto &[name, value] : headers) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            contentType = value;
    }
    HttpHeaders rest;
    for (auto &header : headers) {
        if (header.first.compare("content-type", Qt::CaseInsensitive) != 0)
            rest.append(header);
    }
    if (contentType.isEmpty())
        contentType = "application/octet-stream";
    bool chunked = false;
    const QByteArray head = responseHead(status, rest, contentType, length, &chunked);
    // For HEAD or a bodiless status the source is never pulled.
    const bool sendBody = !hasNoBody(status) && m_head.method != "HEAD";
    co_await connection().write(head);
    qint64 sent = 0;
    while (sendBody) {
        std::optional<QByteArray> chunk = co_await body();
        if (!chunk)
            break;
        // An empty chunk would be encoded as "0\r\n\r\n", which is the end marker of a chunked
        // body.
        if (chunk->isEmpty())
            continue;
        sent += chunk->size();
        // Checked before the write, so no byte beyond the announced length goes out.
        if (length && sent > *length)
            throw StateError(u"Response body is longer than its length"_s);
        QByteArray bytes;
        // The size line is hexadecimal: a chunk of 26 bytes starts with "1a\r\n".
        if (chunked)
            bytes = QByteArray::number(chunk->size(), 16) + "\r\n" + *chunk + "\r\n";
        else
            bytes = std::move(*chunk);
        co_await connection().write(std::move(bytes));
    }
    if (sendBody && length && sent != *length)
        throw StateError(u"Response body is shorter than its length"_s);
    // Sent only after the source ended normally. If it throws, the marker is missing and the peer
    // can tell the body was cut off.
    if (sendBody && chunked)
    {
        QByteArray last = "0\r\n\r\n";
        co_await connection().write(std::move(last));
    }
    m_finished = true;
}

void HttpRequest::abortConnection()
{
    if (m_connection && !m_upgraded)
        m_connection->abort();
}

// Looks at the Upgrade header alone, ignoring case and accepting a list such as "h2c, WebSocket".
bool HttpRequest::isWebSocketUpgrade() const
{
    return m_head.headerHasToken("upgrade", "websocket");
}

// The move leaves the member null, so a second call returns null; m_upgraded stays set.
std::unique_ptr<ServerWebSocket> HttpRequest::takeWebSocket()
{
    return std::move(m_webSocket);
}

// From here on connection() throws a StateError, so no HTTP answer can be written, and
// abortConnection does nothing.
void HttpRequest::setWebSocket(std::unique_ptr<ServerWebSocket> socket)
{
    m_webSocket = std::move(socket);
    m_upgraded = true;
}

namespace PathParamAttach {

void attach(HttpRequest &request, QHash<QString, QString> params)
{
    request.setPathParams(std::move(params));
}

QHash<QString, QString> read(const HttpRequest &request)
{
    return request.pathParams();
}

} // namespace PathParamAttach

} // namespace varnesk
