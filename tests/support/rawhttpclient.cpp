/*
 * Sends raw HTTP/1.1 bytes over one socket and takes the answers apart itself, with pumpUntil
 * running the event loop during each wait. Incoming bytes gather in m_buffer, and readLine and
 * readExactly cut their part off its front, so surplus bytes stay for the next read. readResponse
 * builds on these two, and on waitClosed for a body that ends with the connection. connect has to
 * succeed before a request can be answered.
 */
#include "support/rawhttpclient.h"

#include "support/testtls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTimer>

namespace varnesk::test {

bool pumpUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Waiting for more events blocks while nothing happens, so this timer makes sure that an event
    // comes when the time is up.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(timeoutMs);
    // The condition is tested before the deadline, so it gets one try even with a timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents leaves objects passed to deleteLater alone, so they are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

std::optional<QByteArray> RawResponse::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

RawHttpClient::RawHttpClient(quint16 port, bool tls, int identity)
    : m_socket(std::make_unique<QSslSocket>()), m_port(port), m_tls(tls)
{
    m_socket->setProxy(QNetworkProxy::NoProxy);
    if (tls) {
        m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        if (identity >= 0) {
            m_socket->setPrivateKey(testTlsPair(identity).key);
            m_socket->setLocalCertificate(testTlsPair(identity).certificate);
        }
    }
}

bool RawHttpClient::connect()
{
    if (m_tls) {
        m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        // A refused connection or a failed handshake also ends the wait, so the outcome is tested
        // again afterwards.
        return pumpUntil([this] { return m_socket->isEncrypted()
                                      || m_socket->state() == QAbstractSocket::UnconnectedState; })
            && m_socket->isEncrypted();
    }
    m_socket->connectToHost(QHostAddress::LocalHost, m_port);
    return pumpUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState
                                  || m_socket->state() == QAbstractSocket::UnconnectedState; })
        && m_socket->state() == QAbstractSocket::ConnectedState;
}

void RawHttpClient::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
}

bool RawHttpClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool RawHttpClient::waitClosed(int timeoutMs)
{
    return pumpUntil([this] {
        m_buffer += m_socket->readAll();
        return m_socket->state() == QAbstractSocket::UnconnectedState;
    }, timeoutMs);
}

std::optional<QByteArray> RawHttpClient::readExactly(qsizetype size, const QDeadlineTimer &deadline)
{
    const bool ok = pumpUntil([&] {
        m_buffer += m_socket->readAll();
        // A close ends the wait early, but bytes already buffered still count if there are enough
        // of them.
        return m_buffer.size() >= size || m_socket->state() == QAbstractSocket::UnconnectedState;
    }, int(qMax<qint64>(0, deadline.remainingTime())));
    if (!ok || m_buffer.size() < size)
        return std::nullopt;
    QByteArray out = m_buffer.first(size);
    m_buffer.remove(0, size);
    return out;
}

std::optional<QByteArray> RawHttpClient::readLine(const QDeadlineTimer &deadline)
{
    const bool ok = pumpUntil([&] {
        m_buffer += m_socket->readAll();
        return m_buffer.contains("\r\n") || m_socket->state() == QAbstractSocket::UnconnectedState;
    }, int(qMax<qint64>(0, deadline.remainingTime())));
    const qsizetype at = m_buffer.indexOf("\r\n");
    if (!ok || at < 0)
        return std::nullopt;
    QByteArray line = m_buffer.first(at);
    // The line end goes too. An empty line is returned as an empty array, which callers tell apart
    // from the absent value of a failure.
    m_buffer.remove(0, at + 2);
    return line;
}

std::optional<RawResponse> RawHttpClient::readResponse(bool headRequest, int timeoutMs)
{
    // One deadline covers the whole answer, so a slow server does not get fresh time with each
    // line.
    const QDeadlineTimer deadline(timeoutMs);
    const auto statusLine = readLine(deadline);
    if (!statusLine || !statusLine->startsWith("HTTP/1.1 "))
        return std::nullopt;
    RawResponse response;
    // The prefix is 9 characters long, so "HTTP/1.1 404 Not Found" gives 404.
    response.status = statusLine->mid(9, 3).toInt();
    while (true) {
        const auto line = readLine(deadline);
        if (!line)
            return std::nullopt;
        if (line->isEmpty())
            break;
        const qsizetype colon = line->indexOf(':');
        response.headers.append({line->first(colon), line->mid(colon + 1).trimmed()});
    }
    // These answers end with their headers. A 1xx answer is returned by itself, and the next call
    // reads the one after it.
    if (headRequest || response.status < 200 || response.status == 204 || response.status == 304)
        return response;
    if (const auto length = response.header("content-length")) {
        const auto body = readExactly(length->toLongLong(), deadline);
        if (!body)
            return std::nullopt;
        response.body = *body;
    } else if (response.header("transfer-encoding") == "chunked") {
        while (true) {
            const auto sizeLine = readLine(deadline);
            if (!sizeLine)
                return std::nullopt;
            bool ok = false;
            // The size is hexadecimal and may carry an extension: "1a;x=1" gives 26.
            const qsizetype size = sizeLine->split(';').first().toLongLong(&ok, 16);
            if (!ok)
                return std::nullopt;
            if (size == 0) {
                // Trailer lines are read and dropped up to the empty line, so that the buffer then
                // starts at the next answer.
                while (true) {
                    const auto trailer = readLine(deadline);
                    if (!trailer)
                        return std::nullopt;
                    if (trailer->isEmpty())
                        return response;
                }
            }
            // The 2 extra bytes are the line end after the chunk's data, which stays out of the
            // body.
            const auto data = readExactly(size + 2, deadline);
            if (!data)
                return std::nullopt;
            response.body += data->first(size);
        }
    } else {
        if (!waitClosed(int(qMax<qint64>(0, deadline.remainingTime()))))
            return std::nullopt;
        response.body = std::exchange(m_buffer, {});
    }
    return response;
}

std::optional<RawResponse> RawHttpClient::request(const QByteArray &method, const QByteArray &target,
                                                  const QByteArray &body,
                                                  const QByteArray &extraHeaders)
{
    // extraHeaders is pasted in as it is, so each of its lines must bring its own line end.
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        head += "content-length: " + QByteArray::number(body.size()) + "\r\n";
    send(head + "\r\n" + body);
    return readResponse(method == "HEAD");
}

} // namespace varnesk::test
