// Receive throughput: a large file sent to a receiver process over loopback through
// prepare-upload and upload, over HTTP and HTTPS, with size and SHA-256 declared. Prints the
// receive rate, the receiver's CPU time (all threads, and its event loop thread alone), its page
// faults and memory, the sender's CPU time, and two reference figures on the same file.
//   bench_receive [size in MiB, default 1024]
//   bench_receive --serve <first port> <folder> [--https]   (the receiver, also used by tests)

#include "ownerprocess.h"

#include "framework/heaptuning.h"
#include "framework/logger.h"
#include "framework/provider/asyncprovider.h"
#include "providers/settingsproviders.h"
#include "providers/networkproviders.h"
#include "providers/receiveproviders.h"
#include "providers/serverproviders.h"
#include "support/procstatus.h"
#include "support/testtls.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const Logger log("BenchReceive");

int serve(quint16 port, const QString &folder, bool https)
{
    SettingsState settings;
    settings.alias = u"Receiver"_s;
    settings.port = port;
    settings.https = https;
    settings.destination = folder;
    settings.receiveConfirmPolicy = ReceiveConfirmPolicy::autoSaveAll;
    const auto &tls = test::testTlsPair(0);
    const StoredSecurityContext identity{QString::fromUtf8(tls.keyPem), QString(),
                                         QString::fromUtf8(tls.certificatePem), tls.fingerprint};
    ProviderContainer container({
        settingsProvider.overrideWithValue(settings),
        securityProvider.overrideWithValue(identity),
        favoritesProvider.overrideWithValue({}),
        serverBindAddressProvider.overrideWithValue(QHostAddress(QHostAddress::LocalHost)),
    });
    // Once the device information is there the server runs; then say where.
    const auto subscription = roombench::announceServerPort(container);
    return QCoreApplication::exec();
}

struct ProcStat
{
    double cpuSeconds = 0;
    double mainThreadSeconds = 0;
    qint64 minorFaults = 0;
    qint64 rssKiB = 0;
    qint64 peakKiB = 0;
};

// The fields of a /proc stat file after the command name.
QList<QByteArray> statFields(const QString &path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// User plus system time.
double statSeconds(const QList<QByteArray> &fields)
{
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// This thread's CPU time: the sender is the bench's main thread.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

ProcStat procStat(qint64 pid)
{
    ProcStat s;
    const QList<QByteArray> fields = statFields(u"/proc/%1/stat"_s.arg(pid));
    s.cpuSeconds = statSeconds(fields);
    // Each costs a trip through the kernel; fresh buffers for every read showed up here.
    s.minorFaults = fields.value(7).toLongLong();
    // The event loop thread reads the socket (and decrypts); workers write and hash.
    s.mainThreadSeconds = statSeconds(statFields(u"/proc/%1/task/%1/stat"_s.arg(pid)));
    if (const auto rss = test::procStatusKiB(pid, "VmRSS"))
        s.rssKiB = *rss;
    if (const auto peak = test::procStatusKiB(pid, "VmHWM"))
        s.peakKiB = *peak;
    return s;
}

double timed(const QString &program, const QStringList &args, QByteArray *out = nullptr)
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

struct CaseResult
{
    bool ok = false;
    double mbPerSecond = 0;
    double cpuSeconds = 0;
    double mainThreadSeconds = 0;
    double senderSeconds = 0;
    qint64 minorFaults = 0;
    double growthMiB = 0;
    double peakMiB = 0;
    QByteArray tls;
};

CaseResult runCase(bool https, const QString &file, qint64 size, const QByteArray &sha256,
                   const QString &workDir)
{
    CaseResult result;
    const QString inbox = QDir(workDir).filePath(https ? u"in-https"_s : u"in-http"_s);
    QProcess receiver;
    QStringList args{u"--serve"_s, u"0"_s, inbox};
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
        return result;
    }
    const auto port = quint16(line.mid(5).trimmed().toUInt());
    const qint64 pid = receiver.processId();
    const ProcStat idle = procStat(pid);

    Client client(port, https);
    if (!client.ok()) {
        std::printf("could not connect to the receiver\n");
        return result;
    }
    result.tls = client.tlsName();
    const std::string body =
        R"({"info":{"alias":"Bench","version":"2.1","deviceModel":null,"deviceType":"desktop",)"
        R"("fingerprint":"BENCH","port":53317,"protocol":"http","download":false},"files":{"f":{"id":"f",)"
        R"("fileName":"big.bin","size":)" + std::to_string(size) + R"(,"fileType":"application/octet-stream","hash":")"
        + sha256.toStdString() + R"("}}})";
    client.write("POST /api/trelvo/v2/prepare-upload HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: "
                 + QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" + QByteArray::fromStdString(body));
    const auto [status, answer] = client.answer();
    if (status != 200) {
        std::printf("prepare-upload answered %d\n", status);
        return result;
    }
    const Json j = Json::parse(answer.toStdString());
    const QByteArray sessionId = QByteArray::fromStdString(j["sessionId"].get<std::string>());
    const QByteArray token = QByteArray::fromStdString(j["files"]["f"].get<std::string>());

    QElapsedTimer timer;
    timer.start();
    const double senderStart = threadSeconds();
    client.write("POST /api/trelvo/v2/upload?sessionId=" + sessionId + "&fileId=f&token=" + token
                 + " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: " + QByteArray::number(size) + "\r\n\r\n");
    client.sendFile(file, size);
    const auto [uploadStatus, uploadAnswer] = client.answer();
    const double seconds = timer.nsecsElapsed() / 1e9;
    result.senderSeconds = threadSeconds() - senderStart;
    const ProcStat after = procStat(pid);
    receiver.terminate();
    receiver.waitForFinished(10000);

    const QString saved = QDir(inbox).filePath(u"big.bin"_s);
    result.ok = uploadStatus == 200 && QFileInfo(saved).size() == size;
    if (!result.ok)
        std::printf("upload answered %d %s\n", uploadStatus, uploadAnswer.constData());
    QFile::remove(saved);
    result.mbPerSecond = size / 1e6 / seconds;
    result.cpuSeconds = after.cpuSeconds - idle.cpuSeconds;
    result.mainThreadSeconds = after.mainThreadSeconds - idle.mainThreadSeconds;
    result.minorFaults = after.minorFaults - idle.minorFaults;
    result.peakMiB = after.peakKiB / 1024.0;
    result.growthMiB = (after.peakKiB - idle.rssKiB) / 1024.0;
    return result;
}

int bench(qint64 mib)
{
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(u"bench_receive-XXXXXX"_s));
    const QString file = dir.filePath(u"source.bin"_s);
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        auto *rng = QRandomGenerator::global();
        for (qint64 written = 0; written < size; written += block.size()) {
            rng->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            out.write(block.constData(), qMin<qint64>(block.size(), size - written));
        }
    }
    QByteArray dgst;
    const double hashSeconds = timed(u"openssl"_s, {u"dgst"_s, u"-sha256"_s, u"-r"_s, file}, &dgst);
    const QByteArray sha256 = dgst.split(' ').first().trimmed();
    const double copySeconds = timed(u"cp"_s, {file, dir.filePath(u"copy.bin"_s)});
    QFile::remove(dir.filePath(u"copy.bin"_s));
    const double hashRate = size / 1e6 / hashSeconds;
    const double copyRate = size / 1e6 / copySeconds;
    const double reference = qMin(hashRate, copyRate);

    std::printf("file %lld MiB, %d cores\n", static_cast<long long>(mib), QThread::idealThreadCount());
    std::printf("reference  openssl dgst -sha256  %8.1f MB/s\n", hashRate);
    std::printf("reference  plain copy (cp)       %8.1f MB/s\n", copyRate);
    std::printf("%-6s %8s %7s %5s %13s %12s %9s %8s %13s %13s\n", "case", "MB/s", "of ref", "goal",
                "receiver CPU", "(loop thread)", "sender CPU", "faults", "peak RSS MiB",
                "above idle MiB");
    bool allMet = true;
    for (bool https : {false, true}) {
        const CaseResult r = runCase(https, file, size, sha256, dir.path());
        const double goal = https ? 0.6 : 0.8;
        const double ratio = r.mbPerSecond / reference;
        const bool met = r.ok && ratio >= goal && r.growthMiB <= 64;
        allMet = allMet && met;
        std::printf("%-6s %8.1f %7.2f %5.2f %11.2f s %11.2f s %7.2f s %8lld %13.1f %14.1f %s\n",
                    https ? "https" : "http", r.mbPerSecond, ratio, goal, r.cpuSeconds,
                    r.mainThreadSeconds, r.senderSeconds, static_cast<long long>(r.minorFaults),
                    r.peakMiB, r.growthMiB,
                    !r.ok ? "FAILED" : (met ? "met" : "missed"));
        if (https)
            std::printf("       negotiated %s\n", r.tls.constData());
    }
    std::fflush(stdout);
    std::printf("goals %s\n", allMet ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // As the application does: the receiver runs the product's set-up.
    tuneHeapForStreaming();
    QCoreApplication app(argc, argv);
    initLogger(LogLevel::Warning);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == u"--serve"_s)
        return serve(quint16(args[2].toUInt()), args[3], args.contains(u"--https"_s));
    const qint64 mib = args.size() >= 2 ? args[1].toLongLong() : 1024;
    return bench(mib > 0 ? mib : 1024);
}
