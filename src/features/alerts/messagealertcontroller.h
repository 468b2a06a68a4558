#pragma once

#include "db/roomrows.h"
#include "framework/provider/provider.h"

#include <QMetaObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <variant>

namespace varnesk {

class AppDatabase;
class LocalNotificationService;

// Turns every committed message of another device into an unread count (when its room is not
// the selected one) and, while the window is in the background and message notifications are
// on, a desktop notification whose tap opens the room and brings the window up. It has no value
// of its own; each build follows the store, the identity and the notification service of the
// moment, and every event is judged on the selection, foreground flag and settings of its time.
class MessageAlertController : public Notifier<std::monostate>
{
public:
    ~MessageAlertController() override;
    std::monostate build(Ref ref) override;

private:
    struct Inputs
    {
        std::shared_ptr<AppDatabase> db;
        std::shared_ptr<LocalNotificationService> notifications;
        QString localPeerId;
    };

    void disconnectAll();
    void onMessage(const RoomMessage &message);
    void onNotificationTap(const QString &roomId);
    static QCoro::Task<void> notify(Ref ref, Inputs inputs, RoomMessage message);
    static QCoro::Task<QString> messageBody(Inputs inputs, RoomMessage message, QString senderName);
    static void bringWindowToFront(const Ref &ref);

    Inputs m_inputs;
    QMetaObject::Connection m_messages;
    QMetaObject::Connection m_taps;
};

extern const NotifierProvider<MessageAlertController> messageAlertControllerProvider;

} // namespace varnesk
