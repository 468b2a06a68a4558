/*
 * Plays the settings portal for clients on a test's bus: serve() exports the object and claims the
 * portal's name, Read answers from the scheme field, and announce() stores a new scheme there
 * before it sends the signal.
 */
#include "support/fakesettingsportal.h"

#include <QDBusMessage>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

const QString path = u"/org/freedesktop/portal/desktop"_s;
const QString appearance = u"org.freedesktop.appearance"_s;
const QString colorScheme = u"color-scheme"_s;

} // namespace

bool FakeSettingsPortal::serve(QDBusConnection &bus)
{
    // The object goes first, so a client that reacts to the name appearing already finds it there.
    return bus.registerObject(path, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(u"org.freedesktop.portal.Desktop"_s);
}

bool FakeSettingsPortal::announce(QDBusConnection &bus, uint next)
{
    // Stored before the signal, so a Read made in response sees the new value.
    scheme = next;
    QDBusMessage changed = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
    changed << appearance << colorScheme << QVariant::fromValue(QDBusVariant(QVariant::fromValue(next)));
    return bus.send(changed);
}

QDBusVariant FakeSettingsPortal::Read(const QString &group, const QString &key)
{
    if (group != appearance || key != colorScheme)
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
}

} // namespace varnesk::test

#include "moc_fakesettingsportal.cpp"
