/*
 * Sends desktop notifications over D-Bus and turns clicks on them back into the caller's payload.
 * initialize probes the server, stores its capabilities and subscribes to its signals, so it has
 * to run before show for escaping and clicks to work. show records the server's id in two maps:
 * one lets a later show of the same id replace the bubble, the other gives onActionInvoked the
 * payload to emit. onNotificationClosed clears the entries from both.
 */
#include "platform/linux/freedesktopnotificationbackend.h"

#include "framework/errors.h"
#include "platform/applicationid.h"

#include <QDBusMessage>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorodbus.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const QString service = u"org.freedesktop.Notifications"_s;
const QString objectPath = u"/org/freedesktop/Notifications"_s;
const QString interfaceName = u"org.freedesktop.Notifications"_s;
const QString applicationName = u"Varnesk"_s;
const QString defaultAction = u"default"_s;

QDBusMessage callOf(const QString &method)
{
    return QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
}

} // namespace

std::unique_ptr<INotificationBackend> createNotificationBackend()
{
    return std::make_unique<FreedesktopNotificationBackend>(QDBusConnection::sessionBus());
}

FreedesktopNotificationBackend::FreedesktopNotificationBackend(QDBusConnection bus, QObject *parent)
    : INotificationBackend(parent)
    , m_bus(std::move(bus))
{
}

QCoro::Task<bool> FreedesktopNotificationBackend::initialize()
{
    if (!m_bus.isConnected())
        co_return false;
    // This object may be destroyed while the coroutine waits, so self is checked after each wait
    // before a member is touched.
    QPointer self(this);
    auto asking = m_bus.asyncCall(callOf(u"GetServerInformation"_s));
    const QDBusMessage information = co_await asking;
    if (!self || information.type() != QDBusMessage::ReplyMessage)
        co_return false;
    auto listing = m_bus.asyncCall(callOf(u"GetCapabilities"_s));
    const QDBusMessage capabilities = co_await listing;
    if (!self)
        co_return false;
    // An error reply does not fail the start: the list then stays as it was, and without
    // "body-markup" in it show sends bodies as plain text.
    if (capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty())
        m_capabilities = capabilities.arguments().constFirst().toStringList();
    // The slots are looked up by their text at run time, so a changed parameter list has to be
    // changed here too.
    m_bus.connect(service, objectPath, interfaceName, u"ActionInvoked"_s, this,
                  SLOT(onActionInvoked(uint,QString)));
    m_bus.connect(service, objectPath, interfaceName, u"NotificationClosed"_s, this,
                  SLOT(onNotificationClosed(uint,uint)));
    co_return true;
}

QCoro::Task<void> FreedesktopNotificationBackend::show(quint32 id, QString title, QString body,
                                                       QString payload)
{
    QPointer self(this);
    // One show of an id at a time: a second one sent before the first's answer would not know
    // the server's id to replace, and the user would get two bubbles.
    auto guard = co_await m_showLocks.lock(QString::number(id));
    if (!self)
        co_return;
    // With markup a body "a<b" goes out as "a&lt;b"; a server without markup would show that
    // entity literally, so it gets the body unchanged.
    const bool markup = m_capabilities.contains(u"body-markup"_s);
    QDBusMessage notify = callOf(u"Notify"_s);
    // The integer types are part of the D-Bus signature: the replaced id is unsigned, with 0
    // asking for a new bubble, and the timeout is signed, with -1 leaving the duration to the
    // server.
    notify << applicationName << m_serverIds.value(id, 0u) << QString() << title
           << (markup ? body.toHtmlEscaped() : body) << QStringList{defaultAction, QString()}
           << QVariantMap{{u"desktop-entry"_s, applicationId}} << qint32(-1);
    auto sending = m_bus.asyncCall(notify);
    const QDBusMessage answer = co_await sending;
    if (!self)
        co_return;
    if (answer.type() != QDBusMessage::ReplyMessage)
        throw StateError(answer.errorName() + u": "_s + answer.errorMessage());
    if (answer.arguments().isEmpty())
        throw StateError(u"The notification server answered Notify without an id"_s);
    const uint serverId = answer.arguments().constFirst().toUInt();
    // The server may give a new id instead of reusing the old one. If our id 7 stood for 4 and the
    // answer is 9, the payload of 4 is dropped and 7 then leads to 9.
    if (const uint previous = m_serverIds.value(id, 0u); previous != 0u && previous != serverId)
        m_payloads.remove(previous);
    m_serverIds.insert(id, serverId);
    m_payloads.insert(serverId, payload);
}

void FreedesktopNotificationBackend::onActionInvoked(uint serverId, const QString &actionKey)
{
    if (actionKey != defaultAction)
        return;
    // The server's signals also tell of other programs' notifications; their ids are not in the
    // map and are ignored.
    const auto found = m_payloads.constFind(serverId);
    if (found == m_payloads.constEnd())
        return;
    Q_EMIT activated(*found);
}

void FreedesktopNotificationBackend::onNotificationClosed(uint serverId, uint)
{
    if (!m_payloads.remove(serverId))
        return;
    // The map runs from our id to the server's, so the entry is searched by value. erase already
    // returns the next position, hence no step in the loop head.
    for (auto it = m_serverIds.begin(); it != m_serverIds.end();) {
        if (it.value() == serverId)
            it = m_serverIds.erase(it);
        else
            ++it;
    }
}

} // namespace varnesk
