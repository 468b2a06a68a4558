#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace varnesk::test {

// A session bus of one test's own (a dbus-daemon that ends with the object).
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool ready() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }

    // A connection of its own, under a name unique to this bus.
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace varnesk::test
