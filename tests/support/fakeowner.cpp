/*
 * Serves an owner's HTTP and WebSocket routes on the local host with answers that a test puts in.
 * Requests to the plain routes run through dispatch(), which reads the body, records the request,
 * signals it and then looks up a handler by method and route. Sockets on the events path are taken
 * over and kept, so that a test can send frames to them and read what came in. Handlers may be set
 * or replaced after the server has started, because they are looked up anew for each request.
 */
#include "support/fakeowner.h"

#include "framework/http/router.h"
#include "framework/http/serverwebsocket.h"
#include "support/testtls.h"

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

// Put before the routes when they are registered but left out of the handler keys, so a test names
// a route by its constant alone.
const QString root = u"/api/kelmarin/v1"_s;

QString key(const QByteArray &method, const QString &route)
{
    return QString::fromLatin1(method) + u' ' + route;
}

QCoro::Task<QByteArray> readBody(HttpRequest &request)
{
    QByteArray all;
    ChunkSource body = request.body();
    // An empty optional marks the end of the body; the chunks before it are joined in order.
    while (auto chunk = co_await body())
        all += *chunk;
    co_return all;
}

} // namespace

FakeOwner::FakeOwner(int tlsIndex, quint16 port)
    : m_tlsIndex(tlsIndex)
    , m_port(port)
{
    start();
}

FakeOwner::~FakeOwner()
{
    closeSockets();
}

QString FakeOwner::fingerprint() const
{
    return m_tlsIndex >= 0 ? testTlsPair(m_tlsIndex).fingerprint : QString();
}

void FakeOwner::start()
{
    HttpServerConfig config;
    config.address = QHostAddress::LocalHost;
    config.port = m_port;
    if (m_tlsIndex >= 0)
        config.tls = TlsIdentity{testTlsPair(m_tlsIndex).keyPem, testTlsPair(m_tlsIndex).certificatePem};
    m_server = SimpleServer::bind(config);
    // The port really bound replaces the wanted one, so a start after stop() asks for the same
    // port again.
    m_port = m_server->port();

    SimpleServerRouteBuilder routes;
    const auto add = [&](HttpMethod method, const QString &route) {
        // Method and route are captured by value because the route table keeps this lambda long
        // after start() has returned.
        routes.addRoute(method, root + route, [this, method, route](HttpRequest &request) {
            return dispatch(key(HttpMethods::wireName(method), route), request);
        });
    };
    add(HttpMethod::get, ownerroute::capabilities);
    add(HttpMethod::get, ownerroute::rooms);
    add(HttpMethod::post, ownerroute::defaultRoom);
    add(HttpMethod::post, ownerroute::join);
    add(HttpMethod::post, ownerroute::messages);
    add(HttpMethod::post, ownerroute::prepare);
    add(HttpMethod::post, ownerroute::upload);
    add(HttpMethod::get, ownerroute::download);
    add(HttpMethod::get, ownerroute::events);
    add(HttpMethod::post, ownerroute::leave);
    add(HttpMethod::put, ownerroute::profile);
    add(HttpMethod::get, ownerroute::members);
    routes.addWebSocketRoute(root + u"/events"_s, [this](HttpRequest &request) { return takeSocket(request); });
    m_server->start(std::move(routes));
}

QCoro::Task<void> FakeOwner::stop()
{
    // Sockets are dropped before the server is closed. A second stop() finds no server and has
    // nothing left to wait for.
    closeSockets();
    if (m_server) {
        auto closing = m_server->close();
        co_await std::move(closing);
        m_server.reset();
    }
}

void FakeOwner::answer(const QByteArray &method, const QString &route, int status, QByteArray body)
{
    // A 204 answer carries no content, so it gets no content type either.
    const QByteArray contentType = status == 204 ? QByteArray() : QByteArray("application/json");
    // Captures copies, since the handler is kept and may answer many requests after this call has
    // ended.
    handle(method, route, [status, body, contentType](HttpRequest &request, const Request &) -> QCoro::Task<void> {
        // Named first: GCC 12 destroys temporaries of a co_await expression twice.
        auto answering = request.respond(status, body, contentType);
        co_await std::move(answering);
    });
}

void FakeOwner::answerJson(const QByteArray &method, const QString &route, int status, const Json &body)
{
    answer(method, route, status, serializeJson(body));
}

void FakeOwner::handle(const QByteArray &method, const QString &route, Handler handler)
{
    // A handler already set for the same method and route is replaced.
    m_handlers.insert(key(method, route), std::move(handler));
}

QList<FakeOwner::Request> FakeOwner::requests(const QByteArray &method, const QString &route) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.method == method && request.route == route)
            matching.append(request);
    }
    return matching;
}

QCoro::Task<void> FakeOwner::dispatch(QString routeKey, HttpRequest &request)
{
    // Reading the body can suspend this coroutine, and the object may be destroyed meanwhile; the
    // pointer then turns null and no member is touched.
    QPointer<FakeOwner> self(this);
    Request recorded;
    recorded.method = request.method();
    // The key is the method, a space and the route, so "GET /a" gives "/a". This is the route as
    // registered, while path is what the client really asked for.
    recorded.route = routeKey.mid(routeKey.indexOf(u' ') + 1);
    recorded.path = request.path();
    recorded.query = request.queryItems();
    recorded.clientFingerprint = request.clientFingerprint();
    recorded.body = co_await readBody(request);
    if (!self)
        co_return;
    // Recorded before a handler is looked up, so requests that end in 404 are found by requests()
    // too.
    m_requests.append(recorded);
    Q_EMIT requestReceived();
    // A copy is held for the whole call: what a coroutine lambda captured lives in the handler
    // object, and handle() could replace the stored one while this call is suspended.
    const Handler handler = m_handlers.value(routeKey);
    if (!handler) {
        auto answering = request.respondJson(404, JsonMessage(u"Not found"_s));
        co_await std::move(answering);
        co_return;
    }
    auto handling = handler(request, recorded);
    // The handler gets references to the request and to recorded, so it must be awaited here to
    // the end while both still exist.
    co_await std::move(handling);
}

QCoro::Task<void> FakeOwner::takeSocket(HttpRequest &request)
{
    if (!request.isWebSocketUpgrade()) {
        auto answering = request.respondJson(400, JsonMessage(u"Not a WebSocket upgrade request"_s));
        co_await std::move(answering);
        co_return;
    }
    m_socketFingerprints.append(request.clientFingerprint());
    // Ownership passes from the smart pointer to this object as the parent; a socket that
    // disconnects earlier deletes itself.
    ServerWebSocket *socket = request.takeWebSocket().release();
    socket->setParent(this);
    m_sockets.append(socket);
    connect(socket, &ServerWebSocket::textMessageReceived, this, [this](const QString &text) {
        try {
            m_frames.append(Json::parse(text.toStdString()));
        } catch (const Json::exception &) {
            // Text that is not JSON is kept as a JSON string, so no frame is lost and the signal
            // below is sent for it as well.
            m_frames.append(Json(text.toStdString()));
        }
        Q_EMIT subscribed();
    });
    connect(socket, &ServerWebSocket::disconnected, socket, &QObject::deleteLater);
}

int FakeOwner::socketCount() const
{
    int open = 0;
    for (const auto &socket : m_sockets) {
        // The list still holds entries for sockets that have closed, so the state is checked and
        // not just the list's size.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void FakeOwner::sendFrame(const QByteArray &text)
{
    // Goes to each open socket; with none open the frame is dropped, not queued.
    for (const auto &socket : m_sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->sendTextMessage(QString::fromUtf8(text));
    }
}

void FakeOwner::closeSockets()
{
    for (const auto &socket : m_sockets) {
        if (socket)
            socket->abort();
    }
    m_sockets.clear();
}

} // namespace varnesk::test
