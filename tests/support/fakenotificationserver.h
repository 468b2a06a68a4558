#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace varnesk::test {

// org.freedesktop.Notifications on a connection of its own: records every Notify, answers with
// the replaced id or a new one, reports the capabilities it is given, and emits ActionInvoked
// and NotificationClosed on demand.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint answeredId = 0;
    };

    explicit FakeNotificationServer(QDBusConnection connection, QStringList capabilities = {});
    ~FakeNotificationServer() override;

    // Takes the well-known name; false when the bus refused.
    bool start();

    QList<Call> calls;
    QStringList capabilities;
    int informationRequests = 0;

    void invokeAction(uint id, const QString &actionKey);
    void close(uint id, uint reason = 2);

public Q_SLOTS:
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);

Q_SIGNALS:
    void notified();

private:
    QDBusConnection m_connection;
    uint m_nextId = 1;
};

// Sends a Notifications signal from any connection, as a process that does not own the name
// could.
bool sendNotificationSignal(QDBusConnection &connection, const QString &name, const QVariantList &arguments);

} // namespace varnesk::test
