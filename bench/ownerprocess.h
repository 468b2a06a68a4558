#pragma once

// The room owner that the room benchmarks run as a second process: the real providers on
// loopback HTTPS with test identity 0, every join approved as soon as it is asked. The parent
// starts this executable again with "--owner <port>" in a home of its own and learns the port
// and the owner's fingerprint from the lines the child prints.

#include "db/sqlitedatabase.h"
#include "framework/errors.h"
#include "framework/provider/asyncprovider.h"
#include "providers/grouproomproviders.h"
#include "providers/networkproviders.h"
#include "providers/serverproviders.h"
#include "providers/settingsproviders.h"
#include "support/testtls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace varnesk::roombench {

inline StoredSecurityContext identityOf(int index)
{
    const auto &tls = test::testTlsPair(index);
    return StoredSecurityContext{QString::fromUtf8(tls.keyPem), QString(), QString::fromUtf8(tls.certificatePem),
                                 tls.fingerprint};
}

// Prints "PORT <n>" once the server of the container runs, "ERROR <text>" (and ends the
// process) when it cannot start. Keep the result as long as the server runs.
inline auto announceServerPort(ProviderContainer &container)
{
    using Value = AsyncValue<std::optional<ServerState>>;
    return container.listen<Value>(
        serverLifecycleProvider,
        [](const std::optional<Value> &, const Value &v) {
            if (v.hasError()) {
                std::printf("ERROR %s\n", qPrintable(errorText(v.error())));
                std::fflush(stdout);
                QCoreApplication::exit(1);
            } else if (v.hasValue() && *v.value()) {
                std::printf("PORT %lld\n", static_cast<long long>((*v.value())->port));
                std::fflush(stdout);
            }
        },
        true);
}

// The child: serves until killed (also when its parent dies). serving runs once the container
// exists, before the event loop; what it gives lives as long as the loop runs. A child in a
// network namespace of its own binds the namespace's addresses instead of loopback.
inline int serveRoomOwner(quint16 port,
                          const std::function<std::unique_ptr<QObject>(ProviderContainer &)> &serving = {},
                          const GroupRoomLimits &limits = {},
                          const QHostAddress &bindAddress = QHostAddress(QHostAddress::LocalHost))
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    selectSqliteBinding();
    SettingsState settings;
    settings.alias = QStringLiteral("Owner");
    settings.port = port;
    settings.https = true;
    ProviderContainer container({
        settingsProvider.overrideWithValue(settings),
        securityProvider.overrideWithValue(identityOf(0)),
        favoritesProvider.overrideWithValue({}),
        serverBindAddressProvider.overrideWithValue(bindAddress),
        groupRoomLimitsProvider.overrideWithValue(limits),
    });
    const auto approvals = container.listen<std::optional<RoomJoinRequestState>>(
        roomJoinApprovalProvider, [&container](const auto &, const std::optional<RoomJoinRequestState> &request) {
            if (!request)
                return;
            const QString id = request->requestId;
            QTimer::singleShot(0, [&container, id] { container.notifier(roomJoinApprovalProvider)->approve(id); });
        });
    const auto server = announceServerPort(container);
    // Test identities are made afresh in every process: the parent learns this one here.
    std::printf("FINGERPRINT %s\n", qPrintable(test::testTlsPair(0).fingerprint));
    std::fflush(stdout);
    const std::unique_ptr<QObject> extra = serving ? serving(container) : nullptr;
    return QCoreApplication::exec();
}

// The parent's handle on the child.
class RoomOwnerProcess
{
public:
    // Starts the owner (or another server this executable can be, by its mode option) in home
    // and waits (blocking: nothing else runs yet) for its port.
    bool start(const QTemporaryDir &home, const QString &mode = QStringLiteral("--owner"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quint16 freePort = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            freePort = probe.serverPort();
        }
        m_process.start(QCoreApplication::applicationFilePath(), {mode, QString::number(freePort)});
        readLines(
            [this](const QByteArray &line) {
                if (line.startsWith("PORT "))
                    m_device.port = line.mid(5).toLongLong();
                else if (line.startsWith("FINGERPRINT "))
                    m_device.fingerprint = QString::fromLatin1(line.mid(12));
                return m_device.port && !m_device.fingerprint.isEmpty();
            },
            60'000);
        m_device.ip = QStringLiteral("127.0.0.1");
        m_device.version = QStringLiteral("2.1");
        m_device.https = true;
        m_device.alias = QStringLiteral("Owner");
        return m_device.port != 0;
    }

    // Reads the child's lines until done says so; false when time ran out or the child ended.
    bool readLines(const std::function<bool(const QByteArray &)> &done, int limitMs)
    {
        const QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            if (!m_process.canReadLine())
                m_process.waitForReadyRead(1000);
            while (m_process.canReadLine()) {
                if (done(m_process.readLine().trimmed()))
                    return true;
            }
        }
        return false;
    }

    void stop()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    const Device &device() const { return m_device; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    Device m_device;
};

} // namespace varnesk::roombench
