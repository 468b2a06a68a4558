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
QByteArray wireName(HttpMethod method);
// Case-sensitive: "get" is not GET, so a sloppy client gets a 405 instead of a guess.
std::optional<HttpMethod> fromName(QByteArrayView name);
} // namespace HttpMethods

// The task ends once the answer is out: the connection waits for it before reading the next
// request, so a handler must not leave work running that still writes.
using HttpHandler = std::function<QCoro::Task<void>(HttpRequest &)>;

// A path template, e.g. "/rooms/{roomId}/join". A parameter stops at "/" so that a template
// never swallows a deeper path, and it stays percent-encoded: ids are compared as peers sent
// them, and a "%2F" cannot turn into a separator inside a lookup.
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

// The route table, searched in the order routes were added so that a literal path added
// before a template shadows it. The server takes it whole at start(): connections share one
// table that nothing changes under a running handler.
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
    // The upgrade happens before the handler runs, so the handler decides on a live socket
    // (takeWebSocket()) and can still refuse it. A plain GET reaches the same handler, which
    // then answers with an error itself.
    void addWebSocketRoute(QString path, HttpHandler handler);

    const QList<Entry> &entries() const { return m_entries; }
    std::optional<Match> find(QByteArrayView method, QByteArrayView path) const;
    // For the "allow" header of a 405; table order keeps the header stable between runs.
    QStringList allowedMethods(QByteArrayView path) const;

    // Every request gets an answer here, whatever its handler does: an error that escapes
    // becomes a 500, or a dropped connection when part of an answer has already left, since a
    // second head would corrupt the stream. It logs nothing because any peer can provoke these
    // at will; handlers log what matters to them.
    QCoro::Task<void> dispatch(HttpRequest &request) const;

private:
    QList<Entry> m_entries;
};

// Lets a handler deep in a call chain refuse with a status and a message for the peer, instead
// of threading the answer back up by hand.
class HttpStatusException : public VarneskException
{
public:
    HttpStatusException(int status, QString message);
    int status() const { return m_status; }

private:
    int m_status;
};

// Opt-in per route: only handlers written to refuse by exception get their HttpStatusException
// turned into a JSON answer; anything else still ends as the router's 500, so an unexpected
// error never reaches the peer with its text.
HttpHandler answeringStatusErrors(HttpHandler handler);

} // namespace varnesk
