/*
 * Answers HTTPS requests on the loopback address from a table of files that a test fills through
 * set(). The route handler, the test's calls and any waiting answer share one State, so a file set
 * after the server has started is served too. Each request is recorded, may wait if it is for the
 * manifest, and is then answered whole or in chunks.
 */
#include "support/updatehost.h"

#include "framework/http/httprequest.h"
#include "framework/http/router.h"
#include "support/testca.h"

using namespace Qt::StringLiterals;

namespace varnesk::test {

UpdateHost::UpdateHost(std::optional<TlsIdentity> identity)
{
    HttpServerConfig config;
    config.address = QHostAddress::LocalHost;
    config.tls = identity.value_or(TlsIdentity{testCa().serverKeyPem, testCa().serverCertificatePem});
    m_server = SimpleServer::bind(config);
    SimpleServerRouteBuilder routes;
    const auto serve = [shared = m_state](HttpRequest &request) -> QCoro::Task<void> {
        // In the frame: a held answer may resume after the route table is gone.
        const std::shared_ptr<State> state = shared;
        const QByteArray path = request.path();
        // Recorded before the wait, so a test can see that a held manifest request has arrived.
        state->requests.append(path);
        if (path == "/varnesk/latest.json" && state->holdManifest) {
            const auto held = state->hold.future();
            co_await held;
        }
        // Looked up after the wait, so a manifest set while the request is held is the one sent;
        // an unset path gets 404.
        const UpdateHostFile answer = state->files.value(path, UpdateHostFile{404, "{}"});
        if (answer.chunked) {
            auto body = std::make_shared<QByteArray>(answer.body);
            ChunkSource source = [body]() -> QCoro::Task<std::optional<QByteArray>> {
                if (body->isEmpty())
                    co_return std::nullopt;
                // A body of 10000 bytes goes out as 4096, 4096 and 1808, then nullopt ends the
                // stream.
                const QByteArray chunk = body->left(4096);
                body->remove(0, chunk.size());
                co_return chunk;
            };
            auto streaming = request.respondStream(answer.status, HttpHeaders(), std::move(source), std::nullopt);
            co_await std::move(streaming);
            co_return;
        }
        auto answering = request.respond(answer.status, answer.body, "application/octet-stream");
        co_await std::move(answering);
    };
    routes.get(u"/varnesk/latest.json"_s, serve);
    routes.get(u"/files/{name}"_s, serve);
    m_server->start(std::move(routes));
}

UpdateHost::~UpdateHost()
{
    // Lets a held answer go on rather than wait for good.
    release();
}

quint16 UpdateHost::port() const
{
    return m_server->port();
}

void UpdateHost::set(const QByteArray &path, UpdateHostFile file)
{
    m_state->files[path] = std::move(file);
}

void UpdateHost::holdManifest()
{
    m_state->holdManifest = true;
}

void UpdateHost::release()
{
    m_state->hold.complete();
}

QList<QByteArray> UpdateHost::requests() const
{
    return m_state->requests;
}

} // namespace varnesk::test
