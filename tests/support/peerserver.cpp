/*
 * Serves a peer's info and register paths from state shared between the test and the route
 * handlers. The test sets answers that the handlers look up on each request, and the handlers
 * record counts and bodies that the test reads back.
 */
#include "support/peerserver.h"

#include "framework/http/httprequest.h"
#include "framework/json.h"
#include "support/testtls.h"

namespace varnesk::test {

QByteArray peerInfoBody(int identityIndex)
{
    Json json = Json::object();
    json["alias"] = "Device " + std::to_string(identityIndex);
    json["version"] = "2.1";
    json["deviceModel"] = nullptr;
    json["deviceType"] = "desktop";
    // Taken from the same index as the certificate in PeerServer, so peerInfoBody(2) describes a
    // server made with tlsIndex 2.
    json["fingerprint"] = testTlsPair(identityIndex).fingerprint.toStdString();
    json["download"] = false;
    return serializeJson(json);
}

PeerServer::PeerServer(int tlsIndex, QHostAddress address, quint16 port)
{
    HttpServerConfig config;
    config.address = address;
    config.port = port;
    // Index 0 is a real identity; only a negative one leaves TLS unset.
    if (tlsIndex >= 0)
        config.tls = TlsIdentity{testTlsPair(tlsIndex).keyPem, testTlsPair(tlsIndex).certificatePem};
    m_server = SimpleServer::bind(config);
    SimpleServerRouteBuilder routes;
    for (const QByteArray &path : {QByteArray("/api/trelvo/v1/info"), QByteArray("/api/trelvo/v2/info")}) {
        // The handler owns a share of the state and its own copy of path, since the loop's list is
        // gone by the time requests arrive.
        routes.get(QString::fromLatin1(path), [state = m_state, path](HttpRequest &request) -> QCoro::Task<void> {
            ++state->hits[path];
            // Looked up per request and copied, so a later setInfo changes the next answer but not
            // one already being sent.
            const auto answer = state->info.value(path, {404, QByteArray("{}")});
            co_await request.respond(answer.first, answer.second, "application/json");
        });
    }
    for (const QByteArray &path : {QByteArray("/api/trelvo/v1/register"), QByteArray("/api/trelvo/v2/register")}) {
        routes.post(QString::fromLatin1(path), [state = m_state, path](HttpRequest &request) -> QCoro::Task<void> {
            // Counted before the body is awaited: a test that sees the hit may not find the
            // registration yet.
            ++state->hits[path];
            const QString body = co_await request.readAsString();
            state->registrations.append(body.toUtf8());
            co_await request.respondJson(204);
        });
    }
    m_server->start(std::move(routes));
}

void PeerServer::setInfo(const QByteArray &path, int status, QByteArray body)
{
    m_state->info[path] = {status, std::move(body)};
}

void PeerServer::setInfoBoth(QByteArray body)
{
    setInfo("/api/trelvo/v1/info", 200, body);
    setInfo("/api/trelvo/v2/info", 200, std::move(body));
}

} // namespace varnesk::test
