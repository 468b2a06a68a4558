/*
 * Acts as the tray watcher on a bus connection of its own, and queries the items that register. A
 * RegisterStatusNotifierItem call reaches WatcherAdaptor, which passes it to WatcherObject on the
 * watcher's thread; the names land in State, which the test's thread reads under the same mutex.
 * Calls towards an item go through callOn and come back as pending calls. awaitReply turns one
 * into a message, and the parsing functions unpack that message, giving an empty result for an
 * error reply. The well-known name is not taken until start().
 */
#include "support/fakestatusnotifierwatcher.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {

const QString itemPath = u"/StatusNotifierItem"_s;
const QString itemInterface = u"org.kde.StatusNotifierItem"_s;
const QString menuInterface = u"com.canonical.dbusmenu"_s;

} // namespace

const QString FakeStatusNotifierWatcher::service = u"org.kde.StatusNotifierWatcher"_s;
const QString FakeStatusNotifierWatcher::path = u"/StatusNotifierWatcher"_s;

// Written on the watcher's thread and read from the test's, so both lists are touched only with
// the mutex held. registrations is a log that keeps duplicates and names with no owner; items
// holds a name at most once, and only while its service is believed to be on the bus.
struct FakeStatusNotifierWatcher::State
{
    mutable QMutex mutex;
    QStringList registrations;
    QStringList items;
};

namespace {

using State = FakeStatusNotifierWatcher::State;

// Lives on the watcher's thread with its adaptor and its service watcher.
class WatcherObject : public QObject
{
    Q_OBJECT

public:
    // The service watcher is a child of this object, so moveToThread() later takes it along and
    // forget() runs on the same thread as registerItem().
    WatcherObject(QDBusConnection connection, std::shared_ptr<State> state)
        : m_connection(std::move(connection))
        , m_state(std::move(state))
        , m_itemOwners(new QDBusServiceWatcher(this))
    {
        m_itemOwners->setConnection(m_connection);
        m_itemOwners->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_itemOwners, &QDBusServiceWatcher::serviceUnregistered, this, &WatcherObject::forget);
    }

    QStringList items() const
    {
        const QMutexLocker lock(&m_state->mutex);
        return m_state->items;
    }

    void registerItem(const QString &item, const QDBusMessage &message);
    void forget(const QString &item);

Q_SIGNALS:
    void itemRegistered(const QString &item);
    void itemUnregistered(const QString &item);

private:
    QDBusConnection m_connection;
    std::shared_ptr<State> m_state;
    QDBusServiceWatcher *m_itemOwners;
};

class WatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Being a child of the watcher is what lets ExportAdaptors find this adaptor. The watcher's
    // signals are relayed to the adaptor's own, which are the ones that go out on the bus.
    explicit WatcherAdaptor(WatcherObject *watcher)
        : QDBusAbstractAdaptor(watcher)
        , m_watcher(watcher)
    {
        connect(watcher, &WatcherObject::itemRegistered, this, &WatcherAdaptor::StatusNotifierItemRegistered);
        connect(watcher, &WatcherObject::itemUnregistered, this, &WatcherAdaptor::StatusNotifierItemUnregistered);
    }

    QStringList registeredStatusNotifierItems() const { return m_watcher->items(); }
    // Fixed, whatever RegisterStatusNotifierHost was sent: a tray that looks for a host finds one
    // from the start.
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &item, const QDBusMessage &message)
    {
        m_watcher->registerItem(item, message);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    WatcherObject *m_watcher;
};

// Logs the name, then lists it if its service is on the bus. A call from :1.42 that passes
// "/StatusNotifierItem" is entered as :1.42, while one that passes a service name is entered under
// that name.
void WatcherObject::registerItem(const QString &item, const QDBusMessage &message)
{
    // An item may name itself by its object path; its service is then the caller.
    const QString name = item.startsWith(u'/') ? message.service() : item;
    {
        const QMutexLocker lock(&m_state->mutex);
        m_state->registrations.append(name);
    }
    // Watched before the owner is asked, so that a name released in between is never missed.
    m_itemOwners->addWatchedService(name);
    // An item that has already gone stays in registrations but never gets into items, and no
    // signal is sent for it.
    if (!m_connection.interface()->isServiceRegistered(name).value()) {
        m_itemOwners->removeWatchedService(name);
        return;
    }
    {
        const QMutexLocker lock(&m_state->mutex);
        // A second registration of a listed name leaves the list alone and announces nothing.
        if (m_state->items.contains(name))
            return;
        m_state->items.append(name);
    }
    // Emitted with the mutex released: it is not recursive, so a directly connected slot that
    // called items() would otherwise deadlock.
    Q_EMIT itemRegistered(name);
}

void WatcherObject::forget(const QString &item)
{
    m_itemOwners->removeWatchedService(item);
    {
        const QMutexLocker lock(&m_state->mutex);
        // Only a name that was really listed is announced as gone, so each unregistered signal
        // follows a registered one.
        if (!m_state->items.removeOne(item))
            return;
    }
    Q_EMIT itemUnregistered(item);
}

// Sends the call without waiting. The D-Bus signature follows from the types inside the variants,
// so callers must pass exactly the types the method expects: {0, 1, QStringList()} goes out as
// iias.
QDBusPendingCall callOn(QDBusConnection &connection, const QString &service, const QString &path,
                        const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return connection.asyncCall(message);
}

// Skips the rest of a value whose type the caller does not need.
void skipVariants(const QDBusArgument &argument)
{
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant ignored;
        argument >> ignored;
    }
    argument.endArray();
}

} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QString &busAddress)
    : m_connectionName(u"fake-status-notifier-watcher@"_s + busAddress)
    , m_connection(QDBusConnection::connectToBus(busAddress, m_connectionName))
    , m_state(std::make_shared<State>())
{
    // Made without a parent, because an object that has one cannot be moved to another thread. The
    // adaptor is its child and moves with it.
    auto *watcher = new WatcherObject(m_connection, m_state);
    new WatcherAdaptor(watcher);
    watcher->moveToThread(&m_thread);
    m_watcher = watcher;
    m_thread.start();
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    // Name and object leave the bus before the watcher is deleted, so new calls no longer find it.
    m_connection.unregisterService(service);
    m_connection.unregisterObject(path);
    // Deleted on its own thread, which runs the deferred deletion as it finishes.
    m_watcher->deleteLater();
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeStatusNotifierWatcher::start()
{
    // Stops at the first step that fails. The name comes last, so whoever sees it appear can
    // already reach the object.
    return m_connection.isConnected()
        && m_connection.registerObject(path, m_watcher, QDBusConnection::ExportAdaptors)
        && m_connection.registerService(service);
}

QStringList FakeStatusNotifierWatcher::registrations() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->registrations;
}

QStringList FakeStatusNotifierWatcher::items() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->items;
}

QDBusPendingCall FakeStatusNotifierWatcher::itemProperty(const QString &item, const QString &name)
{
    return dbusProperty(m_connection, item, itemPath, itemInterface, name);
}

QDBusPendingCall FakeStatusNotifierWatcher::activate(const QString &item, int x, int y)
{
    return callOn(m_connection, item, itemPath, itemInterface, u"Activate"_s, {x, y});
}

QDBusPendingCall FakeStatusNotifierWatcher::menuLayout(const QString &item, const QString &menuPath)
{
    // Starts at the root entry 0 and goes one level deep; the empty list asks for all properties.
    // dbusMenuEntries reads just that one level.
    return callOn(m_connection, item, menuPath, menuInterface, u"GetLayout"_s, {0, 1, QStringList()});
}

QDBusPendingCall FakeStatusNotifierWatcher::menuEvent(const QString &item, const QString &menuPath, int id,
                                                      const QString &eventId)
{
    // The variant wraps the event's data, here an empty string, and the cast makes the timestamp
    // the unsigned 32-bit value the method takes.
    return callOn(m_connection, item, menuPath, menuInterface, u"Event"_s,
                  {id, eventId, QVariant::fromValue(QDBusVariant(QString())),
                   static_cast<uint>(QDateTime::currentSecsSinceEpoch())});
}

QDBusPendingCall dbusProperty(QDBusConnection connection, const QString &service, const QString &path,
                              const QString &interface, const QString &name)
{
    return callOn(connection, service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {interface, name});
}

QList<DBusMenuEntry> dbusMenuEntries(const QDBusMessage &layoutReply)
{
    QList<DBusMenuEntry> entries;
    // An error reply, or one without both revision and layout, yields no entries.
    if (layoutReply.type() != QDBusMessage::ReplyMessage || layoutReply.arguments().size() != 2)
        return entries;
    // (revision, (id, properties, [children as variants of (id, properties, [..])]))
    const QDBusArgument root = layoutReply.arguments().at(1).value<QDBusArgument>();
    root.beginStructure();
    int rootId = 0;
    QVariantMap rootProperties;
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        // Each child is a structure inside a variant, so it has to be unwrapped before its fields
        // can be read.
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        DBusMenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        // Deeper levels are read past and dropped; entries of a submenu are not returned.
        skipVariants(item);
        item.endStructure();
        entry.label = properties.value(u"label"_s).toString();
        entry.type = properties.value(u"type"_s).toString();
        entries.append(entry);
    }
    root.endArray();
    root.endStructure();
    return entries;
}

QVariant propertyValue(const QDBusMessage &propertyReply)
{
    if (propertyReply.type() != QDBusMessage::ReplyMessage || propertyReply.arguments().isEmpty())
        return {};
    // Get wraps its result in a variant, and this takes that wrapper off. A structure stays a
    // QDBusArgument, which the caller has to demarshal.
    return propertyReply.arguments().at(0).value<QDBusVariant>().variant();
}

QString statusNotifierToolTipTitle(const QDBusMessage &propertyReply)
{
    const QVariant value = propertyValue(propertyReply);
    // Simple values arrive already converted; only a structure is left as a QDBusArgument, so
    // anything else has no title to read.
    if (!value.canConvert<QDBusArgument>())
        return {};
    // (icon name, [(width, height, ARGB data)], title, description)
    const QDBusArgument toolTip = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString description;
    toolTip.beginStructure();
    toolTip >> iconName;
    // The pixmaps are of no interest, but the fields can only be read in order and the title comes
    // after them.
    toolTip.beginArray();
    while (!toolTip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray data;
        toolTip.beginStructure();
        toolTip >> width >> height >> data;
        toolTip.endStructure();
    }
    toolTip.endArray();
    toolTip >> title >> description;
    toolTip.endStructure();
    return title;
}

QDBusMessage awaitReply(QDBusPendingCall call, int timeoutMs)
{
    // The timeout error is made locally and has the type of a real error reply, so the parsing
    // functions treat both alike and return empty results.
    if (!QTest::qWaitFor([&call] { return call.isFinished(); }, timeoutMs))
        return QDBusMessage::createError(u"org.freedesktop.DBus.Error.Timeout"_s, u"no reply in time"_s);
    return call.reply();
}

} // namespace varnesk::test

#include "fakestatusnotifierwatcher.moc"
