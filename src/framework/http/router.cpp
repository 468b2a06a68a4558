/*
 * Matches a request's method and path to a route and runs that route's handler, or answers with an
 * error status. Route::compile turns a path template into a regular expression plus a list of
 * parameter names, and Route::matches pairs the two again by position.
 * SimpleServerRouteBuilder::dispatch takes the first entry that find returns, attaches its
 * parameters to the request and awaits the handler; without an entry, allowedMethods decides
 * between 404 and 405. Routes have to be added before dispatching starts, since a Match points
 * into the entry list.
 */
#include "framework/http/router.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

bool isWordChar(QChar c)
{
    // Compared as ASCII by hand: QChar::isLetterOrNumber() would also accept letters such as "é".
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The length of a "{name}" at position i, or 0 when none starts there.
qsizetype paramAt(const QString &path, qsizetype i)
{
    if (path[i] != u'{')
        return 0;
    // For "{id}" at i = 0, j stops at 3 and the result is 4, braces included. "{}", "{a-b}" and an
    // unclosed "{id" give 0 and are read as ordinary text.
    qsizetype j = i + 1;
    while (j < path.size() && isWordChar(path[j]))
        ++j;
    if (j == i + 1 || j >= path.size() || path[j] != u'}')
        return 0;
    return j - i + 1;
}

QByteArray notFoundText() { return QByteArrayLiteral("Not found"); }
QByteArray methodNotAllowedText() { return QByteArrayLiteral("Method not allowed"); }
QByteArray internalErrorText() { return QByteArrayLiteral("Internal server error"); }
QByteArray allowHeader() { return QByteArrayLiteral("allow"); }

// The handler is taken by value so that the coroutine's frame owns a copy across suspensions; the
// request is only referenced and must outlive the task.
QCoro::Task<void> answerStatusErrors(HttpHandler handler, HttpRequest &request)
{
    std::optional<std::pair<int, QString>> failure;
    try {
        co_await handler(request);
    } catch (const HttpStatusException &error) {
        // A second answer cannot follow a head already sent, so the error goes on to dispatch().
        if (request.headersSent())
            throw;
        failure.emplace(error.status(), error.message());
    }
    if (failure)
        co_await request.respondJson(failure->first, JsonMessage(failure->second));
}

} // namespace

namespace HttpMethods {

QByteArray wireName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::get: return "GET";
    case HttpMethod::post: return "POST";
    case HttpMethod::put: return "PUT";
    case HttpMethod::delete_: return "DELETE";
    }
    return {};
}

std::optional<HttpMethod> fromName(QByteArrayView name)
{
    // A method missing from this list counts as unknown even if wireName() can spell it, so a new
    // enum value belongs in both.
    for (HttpMethod method : {HttpMethod::get, HttpMethod::post, HttpMethod::put, HttpMethod::delete_}) {
        if (name == wireName(method))
            return method;
    }
    return std::nullopt;
}

} // namespace HttpMethods

Route Route::compile(HttpMethod method, QString path)
{
    Route route;
    route.method = method;
    route.path = std::move(path);
    const QString &text = route.path;
    for (qsizetype i = 0; i < text.size();) {
        if (const qsizetype length = paramAt(text, i)) {
            // In "/rooms/{roomId}/join" the parameter starts at 7 with length 8, so mid(8, 6)
            // takes "roomId".
            route.paramNames.append(text.mid(i + 1, length - 2));
            i += length;
        } else {
            ++i;
        }
    }
    if (!text.contains(u'{'))
        return route;
    QString regex = u"^"_s;
    for (qsizetype i = 0; i < text.size();) {
        if (const qsizetype length = paramAt(text, i)) {
            // One group per parameter, in the order of paramNames. The "+" needs at least one
            // character, so "/rooms//join" does not match "/rooms/{roomId}/join".
            regex += u"([^/]+)"_s;
            i += length;
            continue;
        }
        const QChar c = text[i];
        // Escaping keeps "." from matching any character. Letters and digits stay bare because a
        // backslash would give many of them a special meaning, as in "\d".
        if (!isWordChar(c) && c != u'{' && c != u'}')
            regex += u'\\';
        regex += c;
        ++i;
    }
    regex += u'$';
    route.pattern.emplace(regex);
    return route;
}

bool Route::matchesPath(QStringView requestPath) const
{
    if (!pattern)
        return requestPath == path;
    return pattern->match(requestPath.toString()).hasMatch();
}

std::optional<QHash<QString, QString>> Route::matches(HttpMethod requestMethod,
                                                      QStringView requestPath) const
{
    if (requestMethod != method)
        return std::nullopt;
    if (!pattern) {
        if (requestPath != path)
            return std::nullopt;
        // An empty hash is still a match; only nullopt means none.
        return QHash<QString, QString>();
    }
    const QRegularExpressionMatch match = pattern->match(requestPath.toString());
    if (!match.hasMatch())
        return std::nullopt;
    QHash<QString, QString> params;
    // Group 0 is the whole match, hence i + 1. With a repeated name the later value replaces the
    // earlier one.
    for (qsizetype i = 0; i < paramNames.size(); ++i)
        params.insert(paramNames[i], match.captured(int(i + 1)));
    return params;
}

size_t qHash(const Route &route, size_t seed) noexcept
{
    // Uses the same two fields as operator==, so equal routes hash alike.
    return qHashMulti(seed, int(route.method), route.path);
}

void SimpleServerRouteBuilder::addRoute(HttpMethod method, QString path, HttpHandler handler)
{
    m_entries.append({Route::compile(method, std::move(path)), std::move(handler), false});
}

void SimpleServerRouteBuilder::addWebSocketRoute(QString path, HttpHandler handler)
{
    // Stored as GET, the method a WebSocket handshake over HTTP/1.1 uses, so find() needs no
    // special case.
    m_entries.append({Route::compile(HttpMethod::get, std::move(path)), std::move(handler), true});
}

std::optional<SimpleServerRouteBuilder::Match>
SimpleServerRouteBuilder::find(QByteArrayView method, QByteArrayView path) const
{
    const std::optional<HttpMethod> known = HttpMethods::fromName(method);
    if (!known)
        return std::nullopt;
    // Request targets are ASCII (the head parser refuses anything else).
    const QString text = QString::fromLatin1(path);
    for (const Entry &entry : m_entries) {
        if (auto params = entry.route.matches(*known, text))
            return Match{&entry, std::move(*params)};
    }
    return std::nullopt;
}

QStringList SimpleServerRouteBuilder::allowedMethods(QByteArrayView path) const
{
    const QString text = QString::fromLatin1(path);
    QStringList methods;
    for (const Entry &entry : m_entries) {
        const QString name = QString::fromLatin1(HttpMethods::wireName(entry.route.method));
        // A literal and a template may both match under one method, which is then listed once.
        if (entry.route.matchesPath(text) && !methods.contains(name))
            methods.append(name);
    }
    return methods;
}

QCoro::Task<void> SimpleServerRouteBuilder::dispatch(HttpRequest &request) const
{
    // C++ forbids co_await inside a catch block, so the failure is noted here and answered after
    // it.
    bool failed = false;
    try {
        std::optional<Match> match = find(request.method(), request.path());
        if (!match) {
            const QStringList allowed = allowedMethods(request.path());
            HttpHeaders headers;
            QByteArray text = notFoundText();
            if (!allowed.isEmpty()) {
                headers.append({allowHeader(), allowed.join(u", "_s).toLatin1()});
                text = methodNotAllowedText();
            }
            // POST to a path that has only a GET route gives 405 with "allow: GET".
            const int status = allowed.isEmpty() ? 404 : 405;
            co_await request.respond(status, text, QByteArray(), headers);
            co_return;
        }
        PathParamAttach::attach(request, std::move(match->params));
        co_await match->entry->handler(request);
    } catch (...) {
        failed = true;
    }
    if (!failed)
        co_return;
    try {
        co_await request.respond(500, internalErrorText());
    } catch (...) {
        // The head has left already (or the peer is gone): the peer sees the connection drop.
        request.abortConnection();
    }
}

HttpStatusException::HttpStatusException(int status, QString message)
    : VarneskException(std::move(message)), m_status(status)
{
}

HttpHandler answeringStatusErrors(HttpHandler handler)
{
    return [handler = std::move(handler)](HttpRequest &request) {
        return answerStatusErrors(handler, request);
    };
}

} // namespace varnesk
