// Receive throughput: a large file sent to a receiver process over loopback through
// prepare-upload and upload, over HTTP and HTTPS, with size and SHA-256 declared. Prints the
// receive rate, the receiver's CPU time and memory, and two reference figures on the same file.
//   bench_receive [size in MiB, default 1024]
//   bench_receive --serve <first port> <folder> [--https]   (the receiver, also used by tests)

#include "framework/logger.h"
#include "framework/provider/asyncprovider.h"
#include "providers/lanserverinputs.h"
#include "providers/networkproviders.h"
#include "providers/receiveproviders.h"
#include "providers/serverproviders.h"
#include "support/testtls.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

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
    using Value = AsyncValue<std::optional<ServerState>>;
    const auto subscription = container.listen<Value>(serverLifecycleProvider, [](const std::optional<Value> &, const Value &v) {
        if (v.hasError()) {
            std::printf("ERROR %s\n", qPrintable(errorText(v.error())));
            std::fflush(stdout);
            QCoreApplication::exit(1);
        } else if (v.hasValue() && *v.value()) {
            std::printf("PORT %lld\n", static_cast<long long>((*v.value())->port));
            std::fflush(stdout);
        }
    }, true);
    return QCoreApplication::exec();
}

struct ProcStat
{
    double cpuSeconds = 0;
    qint64 rssKiB = 0;
    qint64 peakKiB = 0;
};

ProcStat procStat(qint64 pid)
{
    ProcStat s;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const double ticks = double(sysconf(_SC_CLK_TCK));
        s.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    }
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
            if (line.startsWith("VmHWM:"))
                s.peakKiB = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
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

// Blocking HTTP/1.1 exchange on the bench's own socket; the receiver is another process.
struct Client
{
    QSslSocket socket;
    bool https;

    Client(quint16 port, bool tls) : https(tls)
    {
        if (https) {
            socket.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
            socket.waitForEncrypted(30000);
        } else {
            socket.connectToHost(QHostAddress::LocalHost, port);
            socket.waitForConnected(30000);
        }
    }

    void write(const QByteArray &data)
    {
        socket.write(data);
        while (socket.bytesToWrite() > 4 * 1024 * 1024)
            socket.waitForBytesWritten(30000);
    }

    // Status and body of the answer (bodies here are small and carry a length).
    std::pair<int, QByteArray> answer()
    {
        QByteArray buffer;
        while (!buffer.contains("\r\n\r\n")) {
            if (!socket.waitForReadyRead(120000))
                return {0, {}};
            buffer += socket.readAll();
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        const QByteArray head = buffer.first(end).toLower();
        const int status = head.mid(9, 3).toInt();
        qsizetype length = 0;
        const qsizetype at = head.indexOf("content-length:");
        if (at >= 0)
            length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        QByteArray body = buffer.mid(end + 4);
        while (body.size() < length && socket.waitForReadyRead(30000))
            body += socket.readAll();
        return {status, body};
    }
};

struct CaseResult
{
    bool ok = false;
    double mbPerSecond = 0;
    double cpuSeconds = 0;
    double growthMiB = 0;
    double peakMiB = 0;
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

    QFile source(file);
    source.open(QIODevice::ReadOnly);
    QElapsedTimer timer;
    timer.start();
    client.write("POST /api/trelvo/v2/upload?sessionId=" + sessionId + "&fileId=f&token=" + token
                 + " HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: " + QByteArray::number(size) + "\r\n\r\n");
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty())
        client.write(chunk);
    const auto [uploadStatus, uploadAnswer] = client.answer();
    const double seconds = timer.nsecsElapsed() / 1e9;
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
    std::printf("%-6s %10s %9s %8s %14s %16s %s\n", "case", "MB/s", "of ref", "goal", "receiver CPU s",
                "peak RSS MiB", "RSS above idle MiB");
    bool allMet = true;
    for (bool https : {false, true}) {
        const CaseResult r = runCase(https, file, size, sha256, dir.path());
        const double goal = https ? 0.6 : 0.8;
        const double ratio = r.mbPerSecond / reference;
        const bool met = r.ok && ratio >= goal && r.growthMiB <= 64;
        allMet = allMet && met;
        std::printf("%-6s %10.1f %9.2f %8.2f %14.2f %16.1f %10.1f %s\n", https ? "https" : "http",
                    r.mbPerSecond, ratio, goal, r.cpuSeconds, r.peakMiB, r.growthMiB,
                    !r.ok ? "FAILED" : (met ? "met" : "missed"));
    }
    std::fflush(stdout);
    std::printf("goals %s\n", allMet ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    initLogger(LogLevel::Warning);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == u"--serve"_s)
        return serve(quint16(args[2].toUInt()), args[3], args.contains(u"--https"_s));
    const qint64 mib = args.size() >= 2 ? args[1].toLongLong() : 1024;
    return bench(mib > 0 ? mib : 1024);
}
