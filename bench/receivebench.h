#pragma once

// The receiving side of the receive benchmarks and the sender that feeds it. The receiver is
// this executable started again with "--serve <port> <folder> [--https]": the real providers on
// loopback, every offer saved without asking, test identity 0. The sender is a blocking client of
// its own, cheap enough (sendfile over HTTP, one read and one TLS write per MiB over HTTPS) that
// a figure measures the receiver.

#include "framework/heaptuning.h"
#include "framework/json.h"
#include "framework/logger.h"
#include "framework/provider/asyncprovider.h"
#include "ownerprocess.h"
#include "providers/networkproviders.h"
#include "providers/receiveproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "support/testtls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnesk::receivebench {

inline int serveReceiver(quint16 port, const QString &folder, bool https)
{
    using namespace Qt::StringLiterals;
    SettingsState settings;
    settings.alias = u"Receiver"_s;
    settings.port = port;
    settings.https = https;
    settings.destination = folder;
    settings.receiveConfirmPolicy = ReceiveConfirmPolicy::autoSaveAll;
    ProviderContainer container({
        settingsProvider.overrideWithValue(settings),
        securityProvider.overrideWithValue(roombench::identityOf(0)),
        favoritesProvider.overrideWithValue({}),
        serverBindAddressProvider.overrideWithValue(QHostAddress(QHostAddress::LocalHost)),
    });
    // Once the device information is there the server runs; then say where.
    const auto subscription = roombench::announceServerPort(container);
    return QCoreApplication::exec();
}

// Seconds the program took; its standard output into out when given.
inline double timedRun(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (out)
        *out = p.readAllStandardOutput();
    return seconds;
}

// Blocking HTTP/1.1 exchange on a plain socket, with OpenSSL on top for HTTPS; the receiver is
// another process. The sender stays cheap (sendfile over HTTP, one read and one TLS write per
// MiB over HTTPS) so that the figure measures the receiver.
class Client
{
public:
    Client(quint16 port, bool https)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        if (!https) {
            m_ok = true;
            return;
        }
        m_context.reset(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_NONE, nullptr);
        m_ssl.reset(SSL_new(m_context.get()));
        SSL_set_fd(m_ssl.get(), m_fd);
        m_ok = SSL_connect(m_ssl.get()) == 1;
    }
    ~Client()
    {
        if (m_ssl)
            SSL_shutdown(m_ssl.get());
        if (m_fd >= 0)
            close(m_fd);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool ok() const { return m_ok; }
    QByteArray tlsName() const
    {
        if (!m_ssl)
            return "none";
        return QByteArray(SSL_get_version(m_ssl.get())) + ' ' + SSL_get_cipher_name(m_ssl.get());
    }

    bool write(const char *data, qint64 size)
    {
        while (size > 0) {
            const qint64 n = m_ssl ? SSL_write(m_ssl.get(), data, int(qMin<qint64>(size, INT_MAX)))
                                   : ::send(m_fd, data, std::size_t(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }

    bool sendFile(const QString &path, qint64 size)
    {
        const int file = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return false;
        bool ok = true;
        if (!m_ssl) {
            off_t offset = 0;
            while (ok && offset < size)
                ok = sendfile(m_fd, file, &offset, std::size_t(size - offset)) > 0;
        } else {
            std::vector<char> block(1 << 20);
            ssize_t n = 0;
            while (ok && (n = ::read(file, block.data(), block.size())) > 0)
                ok = write(block.data(), n);
            ok = ok && n == 0;
        }
        close(file);
        return ok;
    }

    // Status and body of the answer (bodies here are small and carry a length).
    std::pair<int, QByteArray> answer()
    {
        QByteArray buffer;
        while (!buffer.contains("\r\n\r\n")) {
            if (!readSome(buffer))
                return {0, {}};
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        const QByteArray head = buffer.first(end).toLower();
        const int status = head.mid(9, 3).toInt();
        qsizetype length = 0;
        const qsizetype at = head.indexOf("content-length:");
        if (at >= 0)
            length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        QByteArray body = buffer.mid(end + 4);
        while (body.size() < length && readSome(body)) {
        }
        return {status, body};
    }

private:
    bool readSome(QByteArray &into)
    {
        char block[16384];
        const qint64 n = m_ssl ? SSL_read(m_ssl.get(), block, sizeof block)
                               : ::recv(m_fd, block, sizeof block, 0);
        if (n <= 0)
            return false;
        into.append(block, n);
        return true;
    }

    struct FreeContext { void operator()(SSL_CTX *c) const { SSL_CTX_free(c); } };
    struct FreeSsl { void operator()(SSL *s) const { SSL_free(s); } };

    int m_fd = -1;
    bool m_ok = false;
    std::unique_ptr<SSL_CTX, FreeContext> m_context;
    std::unique_ptr<SSL, FreeSsl> m_ssl;
};


// A receiver process started with "--serve 0 <folder>"; the port it announced, 0 when it did not
// start.
inline quint16 startReceiver(QProcess &receiver, const QString &folder, bool https)
{
    using namespace Qt::StringLiterals;
    QStringList args{u"--serve"_s, u"0"_s, folder};
    if (https)
        args << u"--https"_s;
    receiver.start(QCoreApplication::applicationFilePath(), args);
    receiver.waitForStarted();
    QByteArray line;
    while (!line.startsWith("PORT ") && !line.startsWith("ERROR ")) {
        if (!receiver.canReadLine() && !receiver.waitForReadyRead(60000))
            break;
        if (receiver.canReadLine())
            line = receiver.readLine();
    }
    if (!line.startsWith("PORT ")) {
        std::printf("receiver did not start: %s\n", line.constData());
        return 0;
    }
    return quint16(line.mid(5).trimmed().toUInt());
}

// The offer of one file named fileName; the upload's query (session, file id and token), absent
// when the receiver did not take it.
inline std::optional<QByteArray> offer(Client &client, const QByteArray &fileName, qint64 size,
                                       const QByteArray &sha256)
{
    const std::string body =
        R"({"info":{"alias":"Bench","version":"2.1","deviceModel":null,"deviceType":"desktop",)"
        R"("fingerprint":"BENCH","port":53317,"protocol":"http","download":false},"files":{"f":{"id":"f",)"
        R"("fileName":")" + fileName.toStdString() + R"(","size":)" + std::to_string(size)
        + R"(,"fileType":"application/octet-stream","hash":")" + sha256.toStdString() + R"("}}})";
    client.write("POST /api/trelvo/v2/prepare-upload HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: "
                 + QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" + QByteArray::fromStdString(body));
    const auto [status, answer] = client.answer();
    if (status != 200) {
        std::printf("prepare-upload answered %d\n", status);
        return std::nullopt;
    }
    const Json j = Json::parse(answer.toStdString());
    return "sessionId=" + QByteArray::fromStdString(j["sessionId"].get<std::string>()) + "&fileId=f&token="
        + QByteArray::fromStdString(j["files"]["f"].get<std::string>());
}

// Sends the offered file's body; the answer's status once the receiver has saved it.
inline std::pair<int, QByteArray> upload(Client &client, const QByteArray &query, const QString &file,
                                         qint64 size)
{
    client.write("POST /api/trelvo/v2/upload?" + query + " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: "
                 + QByteArray::number(size) + "\r\n\r\n");
    client.sendFile(file, size);
    return client.answer();
}

// size bytes that do not compress, written to path.
inline void writeRandomFile(const QString &path, qint64 size)
{
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    auto *rng = QRandomGenerator::global();
    for (qint64 written = 0; written < size; written += block.size()) {
        rng->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        out.write(block.constData(), qMin<qint64>(block.size(), size - written));
    }
}

// The main of a receive benchmark: the receiver with "--serve", else bench with the arguments.
inline int benchMain(int argc, char **argv, const std::function<int(const QStringList &)> &bench)
{
    using namespace Qt::StringLiterals;
    // As the application does: the receiver runs the product's set-up.
    tuneHeapForStreaming();
    QCoreApplication app(argc, argv);
    initLogger(LogLevel::Warning);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == u"--serve"_s)
        return serveReceiver(quint16(args[2].toUInt()), args[3], args.contains(u"--https"_s));
    return bench(args);
}

} // namespace varnesk::receivebench
