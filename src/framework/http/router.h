#pragma once

#include "framework/errors.h"
#include "framework/http/httprequest.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace varnesk {

enum class HttpMethod { get, post, put, delete_ };

namespace HttpMethods {
// The text a method matches in a request line.
QByteArray wireName(HttpMethod method);
// The method whose wire name equals the text exactly (case-sensitive), else absent.
std::optional<HttpMethod> fromName(QByteArrayView name);
} // namespace HttpMethods

// A handler answers the request it is given and completes when it has answered.
using HttpHandler = std::function<QCoro::Task<void>(HttpRequest &)>;

// One route template such as "/api/kelmarin/v1/rooms/{roomId}/join". A parameter matches one
// or more characters other than "/", taken as they stand in the path (no percent-decoding).
struct Route
{
    HttpMethod method = HttpMethod::get;
    QString path;
    std::optional<QRegularExpression> pattern;
    QStringList paramNames;

    static Route compile(HttpMethod method, QString path);
    // The parameters when the method and the whole path match, else absent.
    std::optional<QHash<QString, QString>> matches(HttpMethod method, QStringView requestPath) const;
    bool matchesPath(QStringView requestPath) const;

    bool operator==(const Route &other) const { return method == other.method && path == other.path; }
};

size_t qHash(const Route &route, size_t seed = 0) noexcept;

// The ordered route table; the first matching route wins. Routes are added before the server
// starts and never change while it runs.
class SimpleServerRouteBuilder
{
public:
    struct Entry
    {
        Route route;
        HttpHandler handler;
        bool webSocket = false;
    };

    struct Match
    {
        const Entry *entry = nullptr;
        QHash<QString, QString> params;
    };

    void addRoute(HttpMethod method, QString path, HttpHandler handler);
    void get(QString path, HttpHandler handler) { addRoute(HttpMethod::get, std::move(path), std::move(handler)); }
    void post(QString path, HttpHandler handler) { addRoute(HttpMethod::post, std::move(path), std::move(handler)); }
    void put(QString path, HttpHandler handler) { addRoute(HttpMethod::put, std::move(path), std::move(handler)); }
    // A GET route whose WebSocket upgrade requests are upgraded before the handler runs; the
    // handler takes the socket with HttpRequest::takeWebSocket(). A GET without upgrade headers
    // reaches the handler as a plain request.
    void addWebSocketRoute(QString path, HttpHandler handler);

    const QList<Entry> &entries() const { return m_entries; }
    std::optional<Match> find(QByteArrayView method, QByteArrayView path) const;
    // Wire names of the methods of every route whose template matches the path, in table order.
    QStringList allowedMethods(QByteArrayView path) const;

    // Answers one request: 404 "Not found", 405 "Method not allowed" with "allow", the route's
    // handler, and 500 "Internal server error" for anything that escapes it (or a dropped
    // connection once the head has left). Logs nothing.
    QCoro::Task<void> dispatch(HttpRequest &request) const;

private:
    QList<Entry> m_entries;
};

// An error a handler raises to be answered as status + {"message": message}.
class HttpStatusException : public VarneskException
{
public:
    HttpStatusException(int status, QString message);
    int status() const { return m_status; }

private:
    int m_status;
};

// Wraps a handler so that an HttpStatusException it raises before answering becomes its
// JSON answer; any other error goes on to the router's 500.
HttpHandler answeringStatusErrors(HttpHandler handler);

} // namespace varnesk
