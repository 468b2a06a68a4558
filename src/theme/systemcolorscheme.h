#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;

namespace varnesk {

// The desktop's light or dark preference as the freedesktop settings portal reports it
// ("org.freedesktop.appearance" "color-scheme": 0 no preference, 1 dark, 2 light), read once
// and then followed through SettingChanged. Absent without a portal or before its answer.
class SystemColorScheme : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";
    static constexpr const char *interface = "org.freedesktop.portal.Settings";

    explicit SystemColorScheme(QDBusConnection bus, QObject *parent = nullptr);

    // The one of the session bus, made on first use.
    static SystemColorScheme &session();

    std::optional<uint> value() const { return m_value; }

Q_SIGNALS:
    void valueChanged();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void setValue(std::optional<uint> value);

    QDBusConnection m_bus;
    std::optional<uint> m_value;
    bool m_heardChange = false;
};

// The number inside a portal value, however deep the variants nest; absent for anything else.
std::optional<uint> portalUInt(const QVariant &value);

} // namespace varnesk
