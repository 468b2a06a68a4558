/*
 * Follows the desktop's colour scheme preference over D-Bus. The constructor first subscribes to
 * SettingChanged and then asks for the present value without blocking, so a change between the two
 * is not missed. Both paths unwrap the answer with portalUInt() and end in setValue(), which emits
 * valueChanged only for a real difference. Until an answer arrives, or without a bus, readers see
 * the initial value.
 */
#include "theme/systemcolorscheme.h"

#include "framework/logger.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const QString appearance = u"org.freedesktop.appearance"_s;
const QString colorScheme = u"color-scheme"_s;
const Logger log("AppTheme");

} // namespace

// Peels the D-Bus wrappers off a value until a plain integer is left; a variant holding a variant
// holding 1 gives 1 on the third pass. Anything else, such as a string, gives nullopt.
std::optional<uint> portalUInt(const QVariant &value)
{
    QVariant current = value;
    // The bound ends the loop on a value nested deeper than expected, which then counts as
    // unreadable.
    for (int depth = 0; depth < 8; ++depth) {
        if (current.canConvert<QDBusVariant>() && current.userType() == qMetaTypeId<QDBusVariant>()) {
            current = qvariant_cast<QDBusVariant>(current).variant();
            continue;
        }
        if (current.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = qvariant_cast<QDBusArgument>(current);
            // Checked before the cast, because only an argument holding a variant can be unpacked
            // as one.
            if (argument.currentType() != QDBusArgument::VariantType)
                return std::nullopt;
            current = qdbus_cast<QDBusVariant>(argument).variant();
            continue;
        }
        switch (current.typeId()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::LongLong: {
            bool ok = false;
            const qlonglong number = current.toLongLong(&ok);
            // Keeps the cast below from wrapping: -1 would otherwise become 4294967295.
            if (!ok || number < 0 || number > 0xFFFFFFFFLL)
                return std::nullopt;
            return uint(number);
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

SystemColorScheme::SystemColorScheme(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // The bus finds the slot's argument types by name: a type nothing in the process has named
    // yet makes the connection fail without a word, and no change is ever heard.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path),
                       QString::fromLatin1(interface), u"SettingChanged"_s, this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        log.warning(u"Changes of the desktop's colour scheme are not followed"_s, m_bus.lastError().message());
    QDBusMessage read = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
        u"Read"_s);
    read << appearance << colorScheme;
    // Parented to this object, so a pending call is dropped with it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // A SettingChanged that came first is newer than this answer.
        if (m_heardChange || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        setValue(portalUInt(reply.arguments().constFirst()));
    });
}

SystemColorScheme &SystemColorScheme::session()
{
    // Never deleted, so themes holding a reference to it stay valid until the process ends.
    static SystemColorScheme *instance = new SystemColorScheme(QDBusConnection::sessionBus());
    return *instance;
}

void SystemColorScheme::onSettingChanged(const QString &group, const QString &key,
                                         const QDBusVariant &value)
{
    // The signal reports changes of other settings as well.
    if (group != appearance || key != colorScheme)
        return;
    // Set even if the value turns out the same or unreadable: the pending Read answer is older
    // either way.
    m_heardChange = true;
    setValue(portalUInt(value.variant()));
}

void SystemColorScheme::setValue(std::optional<uint> value)
{
    // Absent counts as a value of its own, so going from 1 to unreadable is announced too.
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

} // namespace varnesk
