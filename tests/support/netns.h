#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varnesk::test {

// A private LAN made of network namespaces, so that multicast and scans never reach the
// machine's real network. A hub namespace holds one bridge per network; host i (1-based) has
// one interface ethN per network, address 10.77.N.(10 + i)/24, lo up and a multicast route on
// eth0 only. Namespace names are unique per process and LAN; namespaces left behind by a
// crashed run are removed the next time a LAN is made. Everything goes when the LAN goes.
class NetnsLan
{
public:
    explicit NetnsLan(int hosts, int networks = 1);
    ~NetnsLan();
    NetnsLan(const NetnsLan &) = delete;
    NetnsLan &operator=(const NetnsLan &) = delete;

    // False when namespaces cannot be made here (no root, no iproute2); skipReason says why.
    bool isReady() const { return m_ready; }
    QString skipReason() const { return m_skipReason; }

    int hostCount() const { return m_hosts; }
    int networkCount() const { return m_networks; }
    QString hostName(int host) const;
    static QString address(int host, int network = 0);
    static QString interfaceName(int network = 0);

    // Runs program inside host's namespace. The process is killed when the LAN goes.
    QProcess *start(int host, const QString &program, const QStringList &arguments);

    // Runs fn on a short-lived thread inside host's namespace and returns its result. Sockets
    // opened there stay in that namespace; fn must not touch Qt objects of other threads.
    template <typename F>
    auto runIn(int host, F &&fn) -> decltype(fn());

    // In host's namespace, the addresses of the LAN's networks that no host holds fail at once
    // instead of after ARP gives up, so a scan with a generous probe limit still ends quickly.
    bool refuseAbsentHosts(int host);

    // Moves the calling thread into host's namespace until leave() or the end of the LAN.
    void enter(int host);
    void leave();

    // A UDP socket bound to 0.0.0.0:port in host's namespace, joined to group on every
    // interface of the host when group is given.
    std::unique_ptr<QUdpSocket> bindUdp(int host, quint16 port,
                                        const std::optional<QString> &group = std::nullopt);
    // A TCP server listening on host's first address, ephemeral port unless given.
    std::unique_ptr<QTcpServer> listenTcp(int host, quint16 port = 0);

private:
    void runInThread(int host, const std::function<void()> &fn);
    bool ip(const QStringList &arguments, const QByteArray &batch = {});
    void awaitForwarding(const QString &hub);
    void teardown();

    int m_hosts;
    int m_networks;
    QString m_prefix;
    bool m_ready = false;
    QString m_skipReason;
    QStringList m_namespaces;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    int m_savedNamespace = -1;
};

template <typename F>
auto NetnsLan::runIn(int host, F &&fn) -> decltype(fn())
{
    if constexpr (std::is_void_v<decltype(fn())>) {
        runInThread(host, std::function<void()>(std::forward<F>(fn)));
    } else {
        std::optional<decltype(fn())> result;
        runInThread(host, std::function<void()>([&] { result.emplace(fn()); }));
        return std::move(*result);
    }
}

// Reads a child's standard output line by line until one satisfies match or timeoutMs pass.
// Every line read is kept in seen (if given), so a caller can look at what came before.
std::optional<QString> waitForLine(QProcess &process, const std::function<bool(const QString &)> &match,
                                   int timeoutMs, QStringList *seen = nullptr);

// Role dispatch for test executables that also run as a device inside a namespace: the test
// starts its own executable with "--netns-role NAME ARGS..." through NetnsLan::start.
QStringList roleArguments(const QString &role, const QStringList &arguments = {});
std::optional<int> runRoleIfAsked(const QStringList &arguments,
                                  const std::function<int(const QString &, const QStringList &)> &run);

} // namespace varnesk::test

#define VARNESK_REQUIRE_NETNS(lan)                                                                  \
    do {                                                                                           \
        if (!(lan).isReady())                                                                      \
            QSKIP(qPrintable(u"network namespaces unavailable: "_s + (lan).skipReason()));         \
    } while (false)

// main() of a test that also serves as a role inside a namespace.
#define VARNESK_TEST_MAIN_WITH_ROLES(TestObject, roleFunction)                                     \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        if (auto code = varnesk::test::runRoleIfAsked(app.arguments(), roleFunction))               \
            return *code;                                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
