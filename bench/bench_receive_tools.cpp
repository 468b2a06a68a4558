// Receive against the disk and against generic tools, each round on the same file system and the
// same bytes: our receiver taking a file over HTTPS on loopback (checked against its declared
// size and SHA-256 and flushed before it answers); dd writing it with conv=fsync, the disk's
// floor; and an nginx WebDAV PUT of it over HTTPS, then its fsync and openssl dgst -sha256 of
// it. Goals per round: our rate at least 0.9 of dd's, and the tools' time at least 1.25 times
// ours; met when the medians of the rounds meet them. The steps of a round take turns in order,
// so a change of the machine's load falls on none alone. nginx comes from scripts/bench.
//   bench_receive_tools [size in MiB, default 1024] [rounds, default 3]
//   bench_receive_tools --serve <first port> <folder> --https   (the receiver)

#include "receivebench.h"

#include "support/testtls.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

QByteArray loadAverage()
{
    QFile f(u"/proc/loadavg"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

// A file that cannot be opened is passed over silently; for nginx's files this surfaces later,
// when the server does not become ready.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// Port 0 lets the kernel choose. The probe socket closes on return, which frees the number for
// nginx to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// fsync of the file at path; seconds taken, negative on failure.
double timedFsync(const QString &path)
{
    QElapsedTimer t;
    t.start();
    // Read-only is enough: fsync flushes the file's dirty pages whichever process wrote them, so
    // this covers what nginx left in the page cache.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok ? t.nsecsElapsed() / 1e9 : -1;
}

// One nginx in the foreground, one process, serving PUT into root over HTTPS with test identity 0.
class Nginx
{
public:
    // Everything the configuration names must exist before the process starts: folders,
    // certificate, key and port. On any failure the object is still built, with ok() false.
    Nginx(const QString &program, const QString &home)
    {
        m_root = QDir(home).filePath(u"root"_s);
        QDir().mkpath(m_root);
        QDir().mkpath(QDir(home).filePath(u"body"_s));
        const auto &tls = test::testTlsPair(0);
        writeText(QDir(home).filePath(u"cert.pem"_s), tls.certificatePem);
        writeText(QDir(home).filePath(u"key.pem"_s), tls.keyPem);
        m_port = freePort();
        const QByteArray dir = QFile::encodeName(home);
        // With no daemon and no master there is one process, the one QProcess started, so
        // terminate() reaches the server itself. The temporary paths lie under home, so no system
        // folder has to be writable, and the body folder shares a file system with root, so a
        // finished upload can be renamed into place instead of copied. A client_max_body_size of 0
        // lifts nginx's limit on the request body, which would otherwise refuse the large file.
        const QByteArray conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "error_log " + dir + "/error.log;\npid " + dir + "/nginx.pid;\n"
            "events { worker_connections 16; }\n"
            "http {\n  access_log off;\n"
            "  client_body_temp_path " + dir + "/body;\n  proxy_temp_path " + dir + "/body;\n"
            "  fastcgi_temp_path " + dir + "/body;\n  uwsgi_temp_path " + dir + "/body;\n"
            "  scgi_temp_path " + dir + "/body;\n"
            "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_port) + " ssl;\n"
            "    ssl_protocols TLSv1.2 TLSv1.3;\n    ssl_certificate " + dir + "/cert.pem;\n    ssl_certificate_key " + dir + "/key.pem;\n"
            "    root " + QFile::encodeName(m_root) + ";\n    client_max_body_size 0;\n"
            "    location / { dav_methods PUT; create_full_put_path on; }\n  }\n}\n";
        const QString confPath = QDir(home).filePath(u"nginx.conf"_s);
        writeText(confPath, conf);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {u"-p"_s, home, u"-c"_s, confPath});
        if (!m_process.waitForStarted())
            return;
        // Ready once it takes a TLS connection.
        QElapsedTimer waited;
        waited.start();
        // Tries a connection about every 50 ms for up to 20 s, and gives up early if nginx exits,
        // for example over a bad configuration.
        while (waited.elapsed() < 20000 && m_process.state() == QProcess::Running) {
            receivebench::Client probe(m_port, true);
            if (probe.ok()) {
                m_ok = true;
                return;
            }
            QThread::msleep(50);
        }
    }
    ~Nginx()
    {
        // Asks first and kills after 5 s. The last wait collects a killed process and returns at
        // once if it has already ended.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }
    QString root() const { return m_root; }

private:
    QProcess m_process;
    QString m_root;
    quint16 m_port = 0;
    bool m_ok = false;
};

// The figures of one round. ok starts true and the steps only ever clear it, so their order does
// not matter to the verdict.
struct Round
{
    double ddSeconds = 0;
    double putSeconds = 0;
    double putFsyncSeconds = 0;
    double dgstSeconds = 0;
    double oursSeconds = 0;
    bool ok = true;
    QByteArray ourTls;
    QByteArray nginxTls;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// two middle values: 0.8, 0.9, 1.0, 1.1 gives 1.0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void runDd(Round &round, const QString &source, const QString &target)
{
    // conv=fsync makes dd flush the file before it exits, so the time includes reaching the disk
    // and not just the page cache.
    round.ddSeconds = receivebench::timedRun(u"dd"_s, {u"if="_s + source, u"of="_s + target, u"bs=1M"_s,
                                                       u"conv=fsync"_s, u"status=none"_s});
    // The size comparison is what decides whether dd succeeded; a missing target counts as size 0
    // and fails the round.
    if (QFileInfo(target).size() != QFileInfo(source).size())
        round.ok = false;
    QFile::remove(target);
}

void runNginx(Round &round, Nginx &nginx, const QString &source, qint64 size, const QByteArray &sha256)
{
    // The connection is made before the timer starts, as in runOurs, so neither side is charged
    // for its TLS handshake.
    receivebench::Client client(nginx.port(), true);
    if (!client.ok()) {
        round.ok = false;
        return;
    }
    round.nginxTls = client.tlsName();
    QElapsedTimer timer;
    timer.start();
    client.write("PUT /put.bin HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: " + QByteArray::number(size)
                 + "\r\nconnection: close\r\n\r\n");
    client.sendFile(source, size);
    // Waiting for the answer keeps the clock running until nginx has taken the whole body, not
    // just until the last byte was sent.
    const int status = client.answer().first;
    round.putSeconds = timer.nsecsElapsed() / 1e9;
    const QString saved = QDir(nginx.root()).filePath(u"put.bin"_s);
    // Timed apart from the PUT, because our receiver flushes before it answers and the tools must
    // be charged for the same work.
    round.putFsyncSeconds = timedFsync(saved);
    QByteArray dgst;
    round.dgstSeconds = receivebench::timedRun(u"openssl"_s, {u"dgst"_s, u"-sha256"_s, u"-r"_s, saved}, &dgst);
    // 201 answers a newly created file and 204 a replaced one. With -r openssl prints the digest
    // first, so the text before the first space is compared with the source's hash, which catches
    // a damaged or short file.
    if ((status != 201 && status != 204) || round.putFsyncSeconds < 0
        || dgst.split(' ').first().trimmed() != sha256) {
        std::printf("nginx PUT answered %d\n", status);
        round.ok = false;
    }
    // Removed so that the next round's PUT creates the file anew rather than replacing it.
    QFile::remove(saved);
}

// Each round gets a receiver process of its own. Starting it, connecting and offering the file
// happen before the timer, which covers the upload and its answer alone.
void runOurs(Round &round, const QString &source, qint64 size, const QByteArray &sha256, const QString &inbox)
{
    QProcess receiver;
    const quint16 port = receivebench::startReceiver(receiver, inbox, true);
    receivebench::Client client(port, true);
    // Port 0 means that no receiver started, so no offer is made and the round fails below.
    const std::optional<QByteArray> query =
        port ? receivebench::offer(client, "big.bin", size, sha256) : std::nullopt;
    if (!client.ok() || !query) {
        round.ok = false;
        return;
    }
    round.ourTls = client.tlsName();
    QElapsedTimer timer;
    timer.start();
    const int status = receivebench::upload(client, *query, source, size).first;
    round.oursSeconds = timer.nsecsElapsed() / 1e9;
    receiver.terminate();
    receiver.waitForFinished(10000);
    const QString saved = QDir(inbox).filePath(u"big.bin"_s);
    // Only the size is compared here; the hash was declared in the offer, for the receiver to
    // check while it takes the file.
    if (status != 200 || QFileInfo(saved).size() != size) {
        std::printf("upload answered %d\n", status);
        round.ok = false;
    }
    QFile::remove(saved);
}

int bench(qint64 mib, int rounds)
{
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(u"bench_receive_tools-XXXXXX"_s));
    const QString source = dir.filePath(u"source.bin"_s);
    receivebench::writeRandomFile(source, size);
    QByteArray dgst;
    // The time is not used. This digest is both what our receiver is told to expect and what
    // nginx's copy is compared with.
    receivebench::timedRun(u"openssl"_s, {u"dgst"_s, u"-sha256"_s, u"-r"_s, source}, &dgst);
    const QByteArray sha256 = dgst.split(' ').first().trimmed();

    std::printf("file %lld MiB in %s, %d cores, load %s\n", static_cast<long long>(mib),
                qPrintable(dir.path()), QThread::idealThreadCount(), loadAverage().constData());
    QString nginxProgram = QStandardPaths::findExecutable(u"nginx"_s);
    // The second search covers a PATH without /usr/sbin, which is common for ordinary users.
    if (nginxProgram.isEmpty())
        nginxProgram = QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s});
    if (nginxProgram.isEmpty()) {
        // A missed goal is told in the output and not by the exit status, which is 0 here as after
        // a full run.
        std::printf("nginx not found (scripts/bench installs it)\ngoals missed\n");
        return 0;
    }
    // One server stays up for all rounds. It is declared after the temporary folder and so
    // destroyed before it, which stops nginx before its files are removed.
    Nginx nginx(nginxProgram, dir.filePath(u"nginx"_s));
    if (!nginx.ok()) {
        std::printf("nginx did not start\ngoals missed\n");
        return 0;
    }
    const QString inbox = dir.filePath(u"inbox"_s);
    QDir().mkpath(inbox);

    std::printf("%-5s %8s %8s %8s %8s %8s %8s %9s %10s\n", "round", "dd s", "PUT s", "fsync s",
                "dgst s", "ours s", "ours MB/s", "of dd", "tools/ours");
    std::vector<double> ofDd;
    std::vector<double> ofTools;
    bool allOk = true;
    Round last;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        // The lambdas hold references to this iteration's round, so they must run before it ends.
        const std::array<std::function<void()>, 3> steps{
            [&] { runDd(round, source, dir.filePath(u"dd.bin"_s)); },
            [&] { runNginx(round, nginx, source, size, sha256); },
            [&] { runOurs(round, source, size, sha256, inbox); },
        };
        // Starts one step further each round: dd, nginx, ours; then nginx, ours, dd; then ours,
        // dd, nginx. Over three rounds each step has stood once in each place.
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps[(i + std::size_t(r)) % steps.size()]();
        // The tools need three steps in a row for what the receiver does within one upload: store,
        // flush and hash.
        const double tools = round.putSeconds + round.putFsyncSeconds + round.dgstSeconds;
        // Both ratios have our time below the line, so higher is better for us. With ours at 2.0
        // s, dd at 1.8 s gives 0.90 of its rate, and tools at 2.5 s give 1.25.
        const double dd = round.ddSeconds / round.oursSeconds;
        const double versusTools = tools / round.oursSeconds;
        allOk = allOk && round.ok;
        ofDd.push_back(dd);
        ofTools.push_back(versusTools);
        std::printf("%-5d %8.2f %8.2f %8.2f %8.2f %8.2f %9.1f %9.2f %10.2f%s\n", r + 1, round.ddSeconds,
                    round.putSeconds, round.putFsyncSeconds, round.dgstSeconds, round.oursSeconds,
                    size / 1e6 / round.oursSeconds, dd, versusTools, round.ok ? "" : " FAILED");
        // Shows each row as its round ends, even when the output goes to a pipe or file.
        std::fflush(stdout);
        last = round;
    }
    std::printf("negotiated: ours %s, nginx %s\n", last.ourTls.constData(), last.nginxTls.constData());
    const double medianDd = median(ofDd);
    const double medianTools = median(ofTools);
    // One failed step in any round misses both goals, however good the medians are.
    const bool ddMet = allOk && medianDd >= 0.9;
    const bool toolsMet = allOk && medianTools >= 1.25;
    std::printf("median of dd's rate    %5.2f  goal 0.90  %s\n", medianDd, ddMet ? "met" : "missed");
    std::printf("median tools/ours time %5.2f  goal 1.25  %s\n", medianTools, toolsMet ? "met" : "missed");
    std::printf("load after %s\n", loadAverage().constData());
    std::printf("goals %s\n", ddMet && toolsMet ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return receivebench::benchMain(argc, argv, [](const QStringList &args) {
        const qint64 mib = args.size() >= 2 ? args[1].toLongLong() : 1024;
        const int rounds = args.size() >= 3 ? args[2].toInt() : 3;
        // Text that is not a number converts to 0, so it falls back to the default just as zero
        // and negative values do.
        return bench(mib > 0 ? mib : 1024, rounds > 0 ? rounds : 3);
    });
}
