#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslSocket>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace varnesk::test {

// Runs the event loop until the condition holds or the time is up; true when it holds.
bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

struct RawResponse
{
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const;
};

// A client that speaks HTTP/1.1 byte by byte, so tests can send malformed, partial or slow
// requests and see exactly what the server answers. With TLS it trusts any server certificate
// and presents the test identity given (none for -1).
class RawHttpClient
{
public:
    explicit RawHttpClient(quint16 port, bool tls = false, int identity = -1);

    bool connect();
    void send(const QByteArray &bytes);
    // The next answer; headRequest: an answer to HEAD, which has no body. Absent when the
    // connection closed (or time ran out) before a whole answer arrived.
    std::optional<RawResponse> readResponse(bool headRequest = false, int timeoutMs = 5000);
    // One request with a body and the answer to it.
    std::optional<RawResponse> request(const QByteArray &method, const QByteArray &target,
                                       const QByteArray &body = {},
                                       const QByteArray &extraHeaders = {});
    bool waitClosed(int timeoutMs = 5000);
    bool isConnected() const;
    QSslSocket &socket() { return *m_socket; }

private:
    std::optional<QByteArray> readExactly(qsizetype size, const QDeadlineTimer &deadline);
    std::optional<QByteArray> readLine(const QDeadlineTimer &deadline);

    std::unique_ptr<QSslSocket> m_socket;
    quint16 m_port;
    bool m_tls;
    QByteArray m_buffer;
};

} // namespace varnesk::test
