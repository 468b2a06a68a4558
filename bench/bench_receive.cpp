// Receive throughput: a large file sent to a receiver process over loopback through
// prepare-upload and upload, over HTTP and HTTPS, with size and SHA-256 declared. Prints the
// receive rate, the receiver's CPU time (all threads, and its event loop thread alone), its page
// faults and memory, the sender's CPU time, and two reference figures on the same file.
//   bench_receive [size in MiB, default 1024]
//   bench_receive --serve <first port> <folder> [--https]   (the receiver, also used by tests)

#include "receivebench.h"

#include "support/procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <time.h>
#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

const Logger log("BenchReceive");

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
    const quint16 port = receivebench::startReceiver(receiver, inbox, https);
    if (port == 0)
        return result;
    const qint64 pid = receiver.processId();
    const ProcStat idle = procStat(pid);

    receivebench::Client client(port, https);
    if (!client.ok()) {
        std::printf("could not connect to the receiver\n");
        return result;
    }
    result.tls = client.tlsName();
    const std::optional<QByteArray> query = receivebench::offer(client, "big.bin", size, sha256);
    if (!query)
        return result;

    QElapsedTimer timer;
    timer.start();
    const double senderStart = threadSeconds();
    const auto [uploadStatus, uploadAnswer] = receivebench::upload(client, *query, file, size);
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
    receivebench::writeRandomFile(file, size);
    QByteArray dgst;
    const double hashSeconds = receivebench::timedRun(u"openssl"_s, {u"dgst"_s, u"-sha256"_s, u"-r"_s, file}, &dgst);
    const QByteArray sha256 = dgst.split(' ').first().trimmed();
    const double copySeconds = receivebench::timedRun(u"cp"_s, {file, dir.filePath(u"copy.bin"_s)});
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
    return receivebench::benchMain(argc, argv, [](const QStringList &args) {
        const qint64 mib = args.size() >= 2 ? args[1].toLongLong() : 1024;
        return bench(mib > 0 ? mib : 1024);
    });
}
