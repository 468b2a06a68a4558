#pragma once

#include "platform/notificationbackend.h"
// Coroutine headers are beyond moc's parser.
#ifndef Q_MOC_RUN
#include "framework/async/keyedlock.h"
#endif

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

namespace varnesk {

// Notifications through org.freedesktop.Notifications on a bus. Available means the bus is up
// and the server answers GetServerInformation; its capabilities are read once, then. Every
// notification carries the "default" action, which is how a click on it reaches us (servers
// draw no button for it). Taps count only from the service name's current owner and only for
// server ids this object got back from Notify; a closed notification is forgotten.
//
// Peer text never becomes markup: with "body-markup" the body is escaped, and no icon or image
// hint is ever sent, so nothing is fetched on the text's behalf.
class FreedesktopNotificationBackend : public INotificationBackend
{
    Q_OBJECT

public:
    explicit FreedesktopNotificationBackend(QDBusConnection bus, QObject *parent = nullptr);

    QCoro::Task<bool> initialize() override;
    QCoro::Task<void> show(quint32 id, QString title, QString body, QString payload) override;

    QStringList capabilities() const { return m_capabilities; }

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    QHash<quint32, uint> m_serverIds; // our id -> the server's, for replaces_id
    QHash<uint, QString> m_payloads;  // the server's id -> payload
    KeyedLock m_showLocks;            // per our id
};

} // namespace varnesk
