#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

namespace varnesk::test {

// The freedesktop settings portal as desktops run it, on a bus a test owns: Read answers the
// colour scheme nested in two variants, and announce() sends SettingChanged with a new one.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;

    // Serves the portal's object and takes its name on the connection.
    bool serve(QDBusConnection &bus);
    // The desktop switches to the scheme (0 no preference, 1 dark, 2 light), and says so.
    bool announce(QDBusConnection &bus, uint next);

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key);
};

} // namespace varnesk::test
