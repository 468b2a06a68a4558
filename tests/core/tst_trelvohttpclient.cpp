#include "core/security/securitycontext.h"
#include "core/security/trelvohttpclient.h"
#include "framework/errors.h"
#include "support/awaitresult.h"
#include "support/testtls.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// A small HTTPS (or HTTP) server on 127.0.0.1 that answers by path:
// /ok -> "ok", /missing -> 404, /redirect -> 302, /big?n=N -> N bytes (chunked with &chunked=1),
// /silent -> no answer, /echo-size -> the request body's length, /stall -> a head and 10 of 100
// bytes, /declared?n=N -> only a head announcing N bytes, /trickle?chunks=K&every=MS -> K chunks
// of 100 bytes MS apart, /endless -> a chunked body without end. It records what it saw.
class TestServer : public QObject
{
public:
    explicit TestServer(const test::TestTlsPair *tls)
    {
        if (tls) {
            auto *ssl = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->certificate);
            config.setPrivateKey(tls->key);
            config.setPeerVerifyMode(QSslSocket::QueryPeer);
            ssl->setSslConfiguration(config);
            connect(ssl, &QSslServer::startedEncryptionHandshake, this,
                    [this](QSslSocket *socket) { watch(socket); });
            connect(ssl, &QSslServer::errorOccurred, this,
                    [this](QSslSocket *, QAbstractSocket::SocketError) { ++failedConnections; });
            connect(ssl, &QSslServer::sslErrors, this,
                    [this](QSslSocket *, const QList<QSslError> &) { ++failedConnections; });
            m_server = ssl;
        } else {
            m_server = new QTcpServer(this);
            connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
                while (auto *socket = m_server->nextPendingConnection())
                    watch(socket);
            });
        }
        if (tls) {
            connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
                while (m_server->nextPendingConnection()) {
                }
            });
        }
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    }

    quint16 port() const { return m_server->serverPort(); }

    qint64 bytesRead = 0;
    int requests = 0;
    int failedConnections = 0;
    int connections = 0;
    int closedConnections = 0;
    QList<QByteArray> heads;
    std::optional<QString> clientFingerprint;

private:
    void watch(QTcpSocket *socket)
    {
        ++connections;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QAbstractSocket::disconnected, this, [this] { ++closedConnections; });
        connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] {
            const QByteArray data = socket->readAll();
            bytesRead += data.size();
            *buffer += data;
            handle(socket, *buffer);
        });
    }

    void handle(QTcpSocket *socket, QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        qint64 length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        buffer.remove(0, end + 4 + length);
        ++requests;
        heads << head;
        if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
            const QSslCertificate peer = ssl->peerCertificate();
            clientFingerprint = peer.isNull() ? std::nullopt
                                              : std::optional(certificateFingerprint(peer.toDer()));
        }
        const QByteArray target = head.split(' ').value(1);
        const QByteArray path = target.split('?').value(0);
        const QUrlQuery query(QUrl(QString::fromLatin1(target)));
        const auto number = [&](const QString &key) { return query.queryItemValue(key).toInt(); };
        if (path == "/silent")
            return;
        if (path == "/stall") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(10, 'x'));
            return;
        }
        if (path == "/declared") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(number(u"n"_s)) + "\r\n\r\n");
            return;
        }
        if (path == "/trickle") {
            trickle(socket, number(u"chunks"_s), number(u"every"_s));
            return;
        }
        if (path == "/endless") {
            endless(socket);
            return;
        }
        if (path == "/big" && number(u"chunked"_s)) {
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(QByteArray(number(u"n"_s), 'x'))
                          + chunk({}));
            return;
        }
        QByteArray status = "200 OK";
        QByteArray extra;
        QByteArray body = "ok";
        if (path == "/missing") {
            status = "404 Not Found";
            body = "{\"message\":\"nothing\"}";
        } else if (path == "/redirect") {
            status = "302 Found";
            extra = "Location: /ok\r\n";
            body.clear();
        } else if (path == "/big") {
            body = QByteArray(number(u"n"_s), 'x');
        } else if (path == "/echo-size") {
            body = QByteArray::number(length);
        }
        socket->write(QByteArray("HTTP/1.1 ") + status + "\r\n" + extra + "Content-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    static QByteArray chunk(const QByteArray &data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

    // Paced by a timer of its own: the body keeps moving however long it takes in total.
    void trickle(QTcpSocket *socket, int chunks, int everyMs)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(chunks * 100) + "\r\n\r\n");
        auto *timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        auto left = std::make_shared<int>(chunks);
        connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            socket->write(QByteArray(100, 'y'));
            if (--*left == 0)
                timer->stop();
        });
        timer->start(everyMs);
    }

    // Writes the next piece whenever the last one has left, until the client goes.
    void endless(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        const auto more = [this, socket] {
            if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(chunk(QByteArray(64 * 1024, 'z')));
                endlessBytes += 64 * 1024;
            }
        };
        connect(socket, &QIODevice::bytesWritten, socket, more);
        more();
    }

    QTcpServer *m_server = nullptr;

public:
    qint64 endlessBytes = 0;
};

// Reads a streamed body to its end.
QCoro::Task<qint64> drain(HttpStreamedResponse response)
{
    qint64 total = 0;
    while (auto chunk = co_await response.body())
        total += chunk->size();
    co_return total;
}

QUrl url(const char *scheme, quint16 port, const QString &path)
{
    return QUrl(QString::fromLatin1(scheme) + u"://127.0.0.1:"_s + QString::number(port) + path);
}

template <typename E, typename T>
bool fails(QCoro::Task<T> task)
{
    try {
        test::awaitResult(std::move(task));
    } catch (const E &) {
        return true;
    } catch (const std::exception &e) {
        qWarning() << "unexpected error" << e.what();
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestTrelvoHttpClient : public QObject
{
    Q_OBJECT

    StoredSecurityContext m_identity;

private Q_SLOTS:
    void initTestCase() { m_identity = generateSecurityContext(); }

    void certificateDecision_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("onOtherPort");
        QTest::addColumn<bool>("accepted");
        const QString a = test::testTlsPair(0).fingerprint;
        const QString b = test::testTlsPair(1).fingerprint;
        QTest::newRow("expecting the server's certificate") << a << false << true;
        QTest::newRow("expected in lower case") << a.toLower() << false << true;
        QTest::newRow("expecting another certificate") << b << false << false;
        QTest::newRow("no expectation") << QString() << false << true;
        QTest::newRow("expectation only for another port") << b << true << true;
    }

    void certificateDecision()
    {
        QFETCH(QString, expected);
        QFETCH(bool, onOtherPort);
        QFETCH(bool, accepted);
        TestServer server(&test::testTlsPair(0));
        const quint16 expectedPort = onOtherPort ? quint16(server.port() + 1) : server.port();
        QList<QPair<QString, int>> asked;
        auto client = createTrelvoHttpClient(m_identity, [&](const QString &host, int port) {
            asked.append({host, port});
            return !expected.isEmpty() && host == u"127.0.0.1"_s && port == expectedPort
                ? std::optional(expected)
                : std::nullopt;
        });

        auto task = client->get(url("https", server.port(), u"/ok?token=secret"_s));
        if (accepted) {
            const HttpResponse response = test::awaitResult(std::move(task));
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, "ok");
            QCOMPARE(server.clientFingerprint, std::optional(m_identity.certificateHash));
        } else {
            QVERIFY(fails<TlsException>(std::move(task)));
            QTRY_VERIFY(server.failedConnections > 0 || server.closedConnections > 0);
            QCOMPARE(server.bytesRead, 0);
            QCOMPARE(server.requests, 0);
        }
        QCOMPARE(asked.value(0), qMakePair(u"127.0.0.1"_s, int(server.port())));
    }

    void keptAliveConnectionServesOneExpectation()
    {
        TestServer server(&test::testTlsPair(0));
        QString expected;
        auto client = createTrelvoHttpClient(m_identity, [&](const QString &, int) {
            return expected.isEmpty() ? std::nullopt : std::optional(expected);
        });
        QCOMPARE(test::awaitResult(client->get(url("https", server.port(), u"/ok"_s))).status, 200);
        expected = test::testTlsPair(1).fingerprint;
        QVERIFY(fails<TlsException>(client->get(url("https", server.port(), u"/ok"_s))));
        QCOMPARE(server.requests, 1);
    }

    void withoutIdentityNoClientCertificate()
    {
        TestServer server(&test::testTlsPair(0));
        auto client = createTrelvoHttpClient(std::nullopt);
        const HttpResponse response = test::awaitResult(client->get(url("https", server.port(), u"/ok"_s)));
        QCOMPARE(response.status, 200);
        QCOMPARE(server.requests, 1);
        QCOMPARE(server.clientFingerprint, std::nullopt);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ok") << u"/ok"_s << 200 << QByteArray("ok");
        QTest::newRow("a 404 is an answer") << u"/missing"_s << 404 << QByteArray("{\"message\":\"nothing\"}");
        QTest::newRow("a redirect is not followed") << u"/redirect"_s << 302 << QByteArray();
    }

    void answers()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TestServer server(nullptr);
        auto client = createTrelvoHttpClient(m_identity);
        HttpOptions options;
        options.headers = {{"user-agent", "Varnesk/2.1"}};
        const HttpResponse response = test::awaitResult(client->get(url("http", server.port(), path), options));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        QCOMPARE(server.requests, 1);
        QVERIFY(server.heads.constFirst().contains("\r\nuser-agent: Varnesk/2.1"));
        QVERIFY(server.heads.constFirst().startsWith(QByteArray("GET " + path.toLatin1() + " HTTP/1.1\r\n")));
        if (status == 302)
            QCOMPARE(response.header("LOCATION"), std::optional(QByteArray("/ok")));
    }

    void postSendsJson()
    {
        TestServer server(nullptr);
        auto client = createTrelvoHttpClient(std::nullopt);
        const HttpResponse response = test::awaitResult(
            client->post(url("http", server.port(), u"/echo-size"_s), "{\"a\":1}"));
        QCOMPARE(response.body, "7");
        QVERIFY(server.heads.constFirst().toLower().contains("content-type: application/json"));
    }

    void timeLimits_data()
    {
        QTest::addColumn<bool>("tlsSilent");
        QTest::newRow("no response head") << false;
        QTest::newRow("no TLS handshake") << true;
    }

    void timeLimits()
    {
        QFETCH(bool, tlsSilent);
        // A plain TCP server never answers a TLS hello: the opening limit applies.
        TestServer server(tlsSilent ? nullptr : &test::testTlsPair(0));
        auto client = createTrelvoHttpClient(m_identity);
        HttpOptions options;
        options.openTimeout = std::chrono::milliseconds(300);
        options.headTimeout = std::chrono::milliseconds(300);
        QVERIFY(fails<TimeoutException>(
            client->get(url("https", server.port(), u"/silent"_s), options)));
    }

    // After the head the call's head limit guards the body: it ends a body that stops, and
    // every chunk restarts it.
    void bodyThatStopsTimesOut_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("buffered") << false;
        QTest::newRow("streamed") << true;
    }

    void bodyThatStopsTimesOut()
    {
        QFETCH(bool, streamed);
        TestServer server(&test::testTlsPair(0));
        auto client = createTrelvoHttpClient(m_identity);
        HttpOptions options;
        options.headTimeout = std::chrono::milliseconds(300);
        const QUrl stall = url("https", server.port(), u"/stall"_s);
        try {
            if (streamed) {
                HttpStreamedResponse response = test::awaitResult(client->stream("GET", stall, {}, options));
                QCOMPARE(response.status, 200);
                test::awaitResult(drain(std::move(response)));
            } else {
                test::awaitResult(client->get(stall, options));
            }
            QFAIL("a stalled body ended the call without an error");
        } catch (const TimeoutException &error) {
            QVERIFY2(error.message().contains(u"No response body data within 300 ms"_s), error.what());
        }
    }

    void bodyThatKeepsMovingIsNotCut_data()
    {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("buffered") << false;
        QTest::newRow("streamed") << true;
    }

    void bodyThatKeepsMovingIsNotCut()
    {
        QFETCH(bool, streamed);
        TestServer server(nullptr);
        auto client = createTrelvoHttpClient(std::nullopt);
        HttpOptions options;
        options.headTimeout = std::chrono::milliseconds(1000);
        // 60 chunks 25 ms apart: far longer than the limit in total, never near it between two.
        const QUrl slow = url("http", server.port(), u"/trickle?chunks=60&every=25"_s);
        QElapsedTimer clock;
        clock.start();
        qint64 received = 0;
        if (streamed) {
            HttpStreamedResponse response = test::awaitResult(client->stream("GET", slow, {}, options));
            received = test::awaitResult(drain(std::move(response)));
        } else {
            received = test::awaitResult(client->get(slow, options)).body.size();
        }
        QCOMPARE(received, 6000);
        QVERIFY(clock.elapsed() > 1000);
    }

    void bufferedAnswerIsCapped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("received");
        QTest::newRow("announced over the cap") << u"/declared?n=1001"_s << qint64(1000) << qint64(-1);
        QTest::newRow("announced at the cap") << u"/big?n=1000"_s << qint64(1000) << qint64(1000);
        QTest::newRow("chunked at the cap") << u"/big?n=1000&chunked=1"_s << qint64(1000) << qint64(1000);
        QTest::newRow("chunked without end") << u"/endless"_s << qint64(1024 * 1024) << qint64(-1);
        QTest::newRow("default cap, announced past 16 MiB")
            << u"/declared?n="_s + QString::number(16 * 1024 * 1024 + 1) << qint64(-1) << qint64(-1);
    }

    void bufferedAnswerIsCapped()
    {
        QFETCH(QString, path);
        QFETCH(qint64, cap);
        QFETCH(qint64, received);
        TestServer server(nullptr);
        auto client = createTrelvoHttpClient(std::nullopt);
        HttpOptions options;
        if (cap >= 0)
            options.maxBodySize = cap;
        auto task = client->get(url("http", server.port(), path), options);
        if (received >= 0) {
            QCOMPARE(test::awaitResult(std::move(task)).body.size(), received);
            return;
        }
        const qint64 limit = cap >= 0 ? cap : defaultMaxBodySize;
        try {
            test::awaitResult(std::move(task));
            QFAIL("an answer past the cap was taken");
        } catch (const SocketException &error) {
            QVERIFY2(error.message().contains(u"larger than "_s + QString::number(limit) + u" bytes"_s), error.what());
        }
        // The endless body was cut soon after the cap, not read on and on.
        QVERIFY2(server.endlessBytes < 64 * limit, qPrintable(QString::number(server.endlessBytes)));
    }

    void refusedConnectionIsSocketError()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        auto client = createTrelvoHttpClient(std::nullopt);
        QVERIFY(fails<SocketException>(client->get(url("http", port, u"/ok"_s))));
    }

    void streamsBothWays()
    {
        TestServer server(&test::testTlsPair(0));
        auto client = createTrelvoHttpClient(m_identity);
        const qint64 size = 3 * 1024 * 1024 + 17;
        HttpOptions options;
        options.bulk = true;
        HttpStreamedResponse response = test::awaitResult(client->stream(
            "GET", url("https", server.port(), u"/big?n="_s + QString::number(size)), {}, options));
        QCOMPARE(response.status, 200);
        qint64 received = 0;
        int chunks = 0;
        while (auto chunk = test::awaitResult(response.body())) {
            received += chunk->size();
            ++chunks;
        }
        QCOMPARE(received, size);
        QVERIFY(chunks > 1);

        auto left = std::make_shared<int>(40);
        ChunkSource source = [left]() -> QCoro::Task<std::optional<QByteArray>> {
            if ((*left)-- <= 0)
                co_return std::nullopt;
            co_return QByteArray(100'000, 'y');
        };
        const HttpResponse echoed = test::awaitResult(client->send(
            "POST", url("https", server.port(), u"/echo-size"_s),
            HttpBody::fromSource(source, 4'000'000, "application/octet-stream")));
        QCOMPARE(echoed.body, "4000000");
    }

    void closeFailsRequestsInFlight()
    {
        TestServer server(nullptr);
        auto client = createTrelvoHttpClient(std::nullopt);
        auto task = client->get(url("http", server.port(), u"/silent"_s));
        QTRY_COMPARE(server.requests, 1);
        client->close();
        QVERIFY(fails<SocketException>(std::move(task)));
    }

    void badIdentityIsTlsError()
    {
        StoredSecurityContext broken = m_identity;
        broken.privateKey = u"-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----"_s;
        QVERIFY_THROWS_EXCEPTION(TlsException, createTrelvoHttpClient(broken));
    }

    void loggedUrlsHaveNoQuery_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("logged");
        QTest::newRow("query") << u"https://10.0.0.2:53317/api/x?token=abc&pin=1"_s
                               << u"https://10.0.0.2:53317/api/x"_s;
        QTest::newRow("user and fragment") << u"http://u:p@10.0.0.2/a#f"_s << u"http://10.0.0.2/a"_s;
    }

    void loggedUrlsHaveNoQuery()
    {
        QFETCH(QString, raw);
        QFETCH(QString, logged);
        QCOMPARE(loggableUrl(QUrl(raw)), logged);
    }
};

QTEST_GUILESS_MAIN(TestTrelvoHttpClient)
#include "tst_trelvohttpclient.moc"
