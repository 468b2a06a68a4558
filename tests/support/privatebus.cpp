/*
 * Starts a dbus-daemon, takes its address from the first non-blank line it prints, and opens named
 * connections to that address. If the start fails the address stays empty, which is what ready()
 * checks.
 */
#include "support/privatebus.h"

using namespace Qt::StringLiterals;

namespace varnesk::test {

PrivateBus::PrivateBus()
{
    const QString daemon = qEnvironmentVariable("VARNESK_DBUS_DAEMON", u"dbus-daemon"_s);
    m_daemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    if (!m_daemon.waitForStarted(10000))
        return;
    // Gives up when the daemon exits or stays silent for ten seconds.
    while (m_address.isEmpty() && m_daemon.state() == QProcess::Running && m_daemon.waitForReadyRead(10000))
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a process-wide table, so they would otherwise outlive this
    // bus.
    for (const QString &name : std::as_const(m_names))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Connection names are process-wide; the address keeps two buses' names apart.
    const QString unique = name + u"@"_s + m_address;
    m_names.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

} // namespace varnesk::test
