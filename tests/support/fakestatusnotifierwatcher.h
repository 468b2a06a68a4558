#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <memory>

namespace varnesk::test {

// org.kde.StatusNotifierWatcher with a host registered, on a bus connection and a thread of its
// own: the tray of the process under test reads the watcher's properties with blocking calls
// from the UI thread, which a watcher on that same thread could never answer. The properties are
// Q_PROPERTYs of an adaptor, so introspection lists them (Qt ignores a watcher that does not).
//
// It records every item registration and keeps the items whose service is still on the bus.
// Calls to an item are asynchronous for the same reason: the item lives on the caller's thread.
class FakeStatusNotifierWatcher
{
public:
    static const QString service; // "org.kde.StatusNotifierWatcher"
    static const QString path;    // "/StatusNotifierWatcher"

    explicit FakeStatusNotifierWatcher(const QString &busAddress);
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher &) = delete;
    FakeStatusNotifierWatcher &operator=(const FakeStatusNotifierWatcher &) = delete;

    // Takes the well-known name; false when the bus refused.
    bool start();

    // Every RegisterStatusNotifierItem, in order, and the items that are registered now.
    QStringList registrations() const;
    QStringList items() const;

    // A property of an item's org.kde.StatusNotifierItem.
    QDBusPendingCall itemProperty(const QString &item, const QString &name);
    QDBusPendingCall activate(const QString &item, int x = 0, int y = 0);
    // com.canonical.dbusmenu on the item's menu object.
    QDBusPendingCall menuLayout(const QString &item, const QString &menuPath);
    QDBusPendingCall menuEvent(const QString &item, const QString &menuPath, int id, const QString &eventId);

    struct State;

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    std::shared_ptr<State> m_state;
    QThread m_thread;
    QObject *m_watcher = nullptr;
};

// One entry of a dbusmenu layout: its id, its label (empty for a separator) and its type.
struct DBusMenuEntry
{
    int id = 0;
    QString label;
    QString type; // "separator", or empty for a normal entry
    bool operator==(const DBusMenuEntry &) const = default;
};

// org.freedesktop.DBus.Properties.Get on any object, sent on the given connection.
QDBusPendingCall dbusProperty(QDBusConnection connection, const QString &service, const QString &path,
                              const QString &interface, const QString &name);
// The top-level entries of a GetLayout reply.
QList<DBusMenuEntry> dbusMenuEntries(const QDBusMessage &layoutReply);
// The title of an item's ToolTip property, from its Get reply.
QString statusNotifierToolTipTitle(const QDBusMessage &propertyReply);
// Waits for a call's reply (running the event loop, so the caller's own objects can answer);
// an error message when it did not come within timeoutMs.
QDBusMessage awaitReply(QDBusPendingCall call, int timeoutMs = 30000);
// The value of a Properties.Get reply.
QVariant propertyValue(const QDBusMessage &propertyReply);

} // namespace varnesk::test
