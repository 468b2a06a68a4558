/*
 * Builds a small LAN out of network namespaces: one hub namespace holds a bridge per network, and
 * each host namespace is joined to every bridge by a veth pair. The constructor wires it all
 * through the ip tool and leaves a skip reason if it cannot. Tests then run code in a host on a
 * worker thread, move the calling thread there with enter() and leave(), start programs in it, or
 * obtain sockets that belong to it. teardown() undoes everything and serves both a failed
 * constructor and the destructor. The functions at the end let a test binary start itself again as
 * a program in a host and read its output.
 */
#include "support/netns.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

const QString prefixBase = u"vkt"_s;

// Tells apart the LANs of one process. The first in process 4711 is vkt4711x0, with the hub
// vkt4711x0-hub and the hosts vkt4711x0-1, vkt4711x0-2 and so on.
std::atomic<int> lanSequence{0};

// Namespaces of runs whose process is gone (a crash or a kill skipped the destructor).
void removeStaleNamespaces()
{
    const QDir dir(u"/run/netns"_s);
    static const QRegularExpression ours(u"^vkt(\\d+)x\\d+-"_s);
    for (const QString &name : dir.entryList(QDir::Files | QDir::System)) {
        const auto match = ours.match(name);
        if (!match.hasMatch())
            continue;
        const QString pid = match.captured(1);
        // Names of this process may belong to another LAN still in use, and those of a live
        // process to a parallel run. If a dead run's pid has been reused, its namespaces stay
        // until a later run finds the pid gone.
        if (pid.toLongLong() == QCoreApplication::applicationPid() || QFile::exists(u"/proc/"_s + pid))
            continue;
        QProcess::execute(u"ip"_s, {u"netns"_s, u"del"_s, name});
    }
}

// Returns -1 if the namespace does not exist. Close-on-exec keeps the descriptor out of programs
// started meanwhile.
int openNamespace(const QString &name)
{
    return ::open(qPrintable(u"/run/netns/"_s + name), O_RDONLY | O_CLOEXEC);
}

} // namespace

NetnsLan::NetnsLan(int hosts, int networks)
    : m_hosts(hosts), m_networks(networks),
      m_prefix(prefixBase + QString::number(QCoreApplication::applicationPid()) + u'x'
               + QString::number(lanSequence++))
{
    if (::geteuid() != 0) {
        m_skipReason = u"making network namespaces needs root"_s;
        return;
    }
    removeStaleNamespaces();
    const QString hub = m_prefix + u"-hub"_s;
    QStringList all{hub};
    for (int i = 1; i <= hosts; ++i)
        all << hostName(i);
    for (const QString &ns : all) {
        if (!ip({u"netns"_s, u"add"_s, ns})) {
            m_skipReason = u"ip netns add failed (is iproute2 installed and are namespaces allowed?)"_s;
            teardown();
            return;
        }
        // Noted only once it exists, so teardown() after a failure deletes just the namespaces
        // that were made.
        m_namespaces << ns;
    }
    // The veth pairs are made inside the hub, so no link ever appears in the machine's own
    // namespace.
    QByteArray hubBatch = "link set lo up\n";
    for (int n = 0; n < networks; ++n) {
        // With snooping off the bridge floods multicast to all its ports, so delivery does not
        // depend on the bridge having learned group memberships.
        hubBatch += "link add br" + QByteArray::number(n) + " type bridge mcast_snooping 0\n";
        hubBatch += "link set br" + QByteArray::number(n) + " up\n";
        for (int i = 1; i <= hosts; ++i) {
            const QByteArray port = "p" + QByteArray::number(i) + "n" + QByteArray::number(n);
            // The far end is created directly in the host's namespace: host 2 on network 0 gets
            // eth0 there, and the hub keeps p2n0.
            hubBatch += "link add " + port + " type veth peer name " + interfaceName(n).toUtf8()
                        + " netns " + hostName(i).toUtf8() + "\n";
            hubBatch += "link set " + port + " master br" + QByteArray::number(n) + "\n";
            hubBatch += "link set " + port + " up\n";
        }
    }
    // One ip process runs the whole batch from its standard input and stops at the first command
    // that fails, which makes its exit code nonzero.
    bool ok = ip({u"-n"_s, hub, u"-batch"_s, u"-"_s}, hubBatch);
    for (int i = 1; ok && i <= hosts; ++i) {
        QByteArray batch = "link set lo up\n";
        for (int n = 0; n < networks; ++n) {
            const QByteArray dev = interfaceName(n).toUtf8();
            batch += "addr add " + address(i, n).toUtf8() + "/24 dev " + dev + "\n";
            batch += "link set " + dev + " multicast on up\n";
        }
        // Covers all of IPv4 multicast, so a sender that picks no interface goes out on network 0.
        batch += "route add 224.0.0.0/4 dev " + interfaceName(0).toUtf8() + "\n";
        ok = ip({u"-n"_s, hostName(i), u"-batch"_s, u"-"_s}, batch);
    }
    if (!ok) {
        m_skipReason = u"could not wire the namespaces (veth or bridge links unavailable)"_s;
        teardown();
        return;
    }
    awaitForwarding(hub);
    m_ready = true;
}

// A bridge port starts disabled and is enabled only when the kernel's deferred link work sees
// its carrier, which can take a second or more when many links change at once; frames that
// arrive before then are dropped. The hub's link monitor wakes the check on every change.
void NetnsLan::awaitForwarding(const QString &hub)
{
    // Each host has one port per network: 3 hosts on 2 networks make 6 ports to wait for.
    const int ports = m_hosts * m_networks;
    QProcess monitor;
    monitor.start(u"ip"_s, {u"-n"_s, hub, u"monitor"_s, u"link"_s});
    monitor.waitForStarted(5000);
    const QDeadlineTimer deadline(60'000);
    int forwarding = 0;
    while (!deadline.hasExpired()) {
        QProcess show;
        show.start(u"ip"_s, {u"-n"_s, hub, u"-o"_s, u"-d"_s, u"link"_s, u"show"_s, u"type"_s, u"veth"_s});
        if (!show.waitForFinished(10'000))
            break;
        // The detailed listing prints this text once for each forwarding port, so counting it
        // counts the ports.
        forwarding = int(show.readAllStandardOutput().count("bridge_slave state forwarding"));
        if (forwarding == ports)
            break;
        // Bounded, since a change made before the monitor subscribed is not reported.
        monitor.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        // Only the arrival of output matters, as the next listing gives the real state.
        monitor.readAllStandardOutput();
    }
    monitor.kill();
    monitor.waitForFinished(5000);
    if (forwarding != ports)
        qWarning("only %d of %d bridge ports forward", forwarding, ports);
}

bool NetnsLan::refuseAbsentHosts(int host)
{
    QByteArray batch;
    for (int n = 0; n < m_networks; ++n) {
        const QByteArray net = "10.77." + QByteArray::number(n) + ".";
        // Two halves are more specific than the interface's own /24, the hosts more still.
        batch += "route add prohibit " + net + "0/25\n";
        batch += "route add prohibit " + net + "128/25\n";
        for (int i = 1; i <= m_hosts; ++i)
            batch += "route add " + address(i, n).toUtf8() + "/32 dev " + interfaceName(n).toUtf8() + "\n";
    }
    return ip({u"-n"_s, hostName(host), u"-batch"_s, u"-"_s}, batch);
}

NetnsLan::~NetnsLan()
{
    teardown();
}

QString NetnsLan::hostName(int host) const
{
    return m_prefix + u'-' + QString::number(host);
}

QString NetnsLan::address(int host, int network)
{
    return u"10.77.%1.%2"_s.arg(network).arg(10 + host);
}

QString NetnsLan::interfaceName(int network)
{
    return u"eth"_s + QString::number(network);
}

bool NetnsLan::ip(const QStringList &arguments, const QByteArray &batch)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"ip"_s, arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!batch.isEmpty())
        process.write(batch);
    // Ends the tool's input; a batch read from standard input would otherwise wait for more
    // commands until the timeout.
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// Processes go first, since a namespace lives on while a process is in it, even after its name is
// deleted. A second call finds the lists empty and does nothing more.
void NetnsLan::teardown()
{
    for (auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_processes.clear();
    leave();
    for (const QString &ns : std::as_const(m_namespaces))
        ip({u"netns"_s, u"del"_s, ns});
    m_namespaces.clear();
    m_ready = false;
}

// Does not wait for the program to start. The LAN owns the process, so the pointer is good only
// until teardown(). Standard error passes through to the test's own, while standard output stays
// readable for waitForLine().
QProcess *NetnsLan::start(int host, const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(u"ip"_s, QStringList{u"netns"_s, u"exec"_s, hostName(host), program} + arguments);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// setns() moves only the thread that calls it, so a worker enters the host and the caller stays
// where it is; the worker ends afterwards and nothing has to be restored. The join makes it safe
// for fn to use the caller's locals by reference.
void NetnsLan::runInThread(int host, const std::function<void()> &fn)
{
    const QString name = hostName(host);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            const int fd = openNamespace(name);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                if (fd >= 0)
                    ::close(fd);
                throw std::runtime_error("cannot enter namespace " + name.toStdString());
            }
            ::close(fd);
            fn();
        } catch (...) {
            // An exception that left the thread's function would terminate the process, so it is
            // carried over and thrown again in the caller.
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void NetnsLan::enter(int host)
{
    // Saved on the first entry only: after enter(1) and enter(2), a single leave() goes back to
    // where the thread began. Both must be called on the same thread, as the namespace belongs to
    // the thread.
    if (m_savedNamespace < 0)
        m_savedNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = openNamespace(hostName(host));
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
    // Aborts, because going on would run the test's code in the wrong network.
    if (!entered)
        qFatal("cannot enter namespace %s", qPrintable(hostName(host)));
}

void NetnsLan::leave()
{
    if (m_savedNamespace < 0)
        return;
    if (::setns(m_savedNamespace, CLONE_NEWNET) != 0)
        qFatal("cannot return to the original network namespace");
    ::close(m_savedNamespace);
    m_savedNamespace = -1;
}

std::unique_ptr<QUdpSocket> NetnsLan::bindUdp(int host, quint16 port, const std::optional<QString> &group)
{
    const int networks = m_networks;
    // A socket stays in the namespace it was created in, so the descriptor can be used from the
    // calling thread without that thread entering the host.
    const int fd = runIn(host, [&]() -> int {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        // Both options let several sockets in one host share the port, provided each of them sets
        // them before bind().
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        if (::bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
            ::close(s);
            return -1;
        }
        // A membership holds for one interface, so the group is joined on each network. Index
        // lookup has to happen here, since interface names are resolved in the current namespace.
        for (int n = 0; group && n < networks; ++n) {
            ip_mreqn request{};
            ::inet_pton(AF_INET, qPrintable(*group), &request.imr_multiaddr);
            request.imr_ifindex = int(::if_nametoindex(qPrintable(interfaceName(n))));
            ::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        }
        return s;
    });
    auto socket = std::make_unique<QUdpSocket>();
    if (fd < 0 || !socket->setSocketDescriptor(fd, QAbstractSocket::BoundState))
        return nullptr;
    return socket;
}

std::unique_ptr<QTcpServer> NetnsLan::listenTcp(int host, quint16 port)
{
    // Listens on the host's address on network 0 only, so connections through another network's
    // address are not accepted.
    const QString bindAddress = address(host);
    const int fd = runIn(host, [&]() -> int {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        // Allows the port to be bound again while old connections on it are still in TIME_WAIT.
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, qPrintable(bindAddress), &local.sin_addr);
        if (::bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(s, 64) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    });
    auto server = std::make_unique<QTcpServer>();
    if (fd < 0 || !server->setSocketDescriptor(fd))
        return nullptr;
    return server;
}

std::optional<QString> waitForLine(QProcess &process, const std::function<bool(const QString &)> &match,
                                   int timeoutMs, QStringList *seen)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines come before the check for an ended process, so a line printed just before
        // exit is still found. Lines that do not match are consumed; a later call will not see
        // them, but seen keeps them, along with the match.
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (seen)
                seen->append(line);
            if (match(line))
                return line;
        }
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return std::nullopt;
        (void)QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                        int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QStringList roleArguments(const QString &role, const QStringList &arguments)
{
    // Has to agree with runRoleIfAsked(), which expects the marker as the first argument after the
    // program's name and the role right behind it.
    return QStringList{u"--netns-role"_s, role} + arguments;
}

std::optional<int> runRoleIfAsked(const QStringList &arguments,
                                  const std::function<int(const QString &, const QStringList &)> &run)
{
    // No value means an ordinary test run. For {"test", "--netns-role", "peer", "5"} the role is
    // "peer" and run receives {"5"}; its result is returned as the value.
    if (arguments.size() < 3 || arguments.at(1) != u"--netns-role"_s)
        return std::nullopt;
    // A role never outlives the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return run(arguments.at(2), arguments.mid(3));
}

} // namespace varnesk::test
