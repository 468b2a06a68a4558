/*
 * Plays the desktop's notification service on a given bus connection, so that a test can see what
 * was asked of it and decide what happens next. Calls from the bus arrive in the exported slots,
 * and Notify stores them in a public list before it signals the test. The answers a user would
 * cause go the other way, as signals sent by hand over the same connection.
 */
#include "support/fakenotificationserver.h"

#include <QDBusMessage>

using namespace Qt::StringLiterals;

namespace varnesk::test {

namespace {
const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;
} // namespace

FakeNotificationServer::FakeNotificationServer(QDBusConnection connection, QStringList capabilities)
    : capabilities(std::move(capabilities))
    , m_connection(std::move(connection))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_connection.unregisterService(service);
    m_connection.unregisterObject(path);
}

bool FakeNotificationServer::start()
{
    // The object is registered first, so a client that sees the name appear finds the object
    // already there.
    return m_connection.registerObject(path, this, QDBusConnection::ExportAllSlots)
        && m_connection.registerService(service);
}

void FakeNotificationServer::invokeAction(uint id, const QString &actionKey)
{
    sendNotificationSignal(m_connection, u"ActionInvoked"_s, {id, actionKey});
}

void FakeNotificationServer::close(uint id, uint reason)
{
    sendNotificationSignal(m_connection, u"NotificationClosed"_s, {id, reason});
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return capabilities;
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    // Counted so that a test can tell how often it was asked; the reference parameters become
    // further D-Bus return values after the name.
    ++informationRequests;
    vendor = u"Test"_s;
    version = u"1.0"_s;
    specVersion = u"1.2"_s;
    return u"fake-notifications"_s;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &icon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int timeout)
{
    // A replacement keeps its id and uses up no new one; new ids start at 1, as 0 means that
    // nothing is replaced.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
    Q_EMIT notified();
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Reason 3 is the specification's code for a notification closed by this call.
    close(id, 3);
}

bool sendNotificationSignal(QDBusConnection &connection, const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, service, name);
    signal.setArguments(arguments);
    return connection.send(signal);
}

} // namespace varnesk::test
