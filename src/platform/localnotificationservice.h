#pragma once

#include "platform/notificationbackend.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

// The texts of the two notification channels, for platforms that file notifications under
// named channels; an absent text keeps the one before.
struct NotificationChannelTexts
{
    std::optional<QString> channelName;
    std::optional<QString> channelDescription;
    std::optional<QString> memberChannelName;
    std::optional<QString> memberChannelDescription;
};

// The application's one door to desktop notifications. It initialises the backend once (the
// first init() wins, later callers wait for it), shows a room's messages under one id per room
// and a joining device's notices under one id per device, both with the room id as payload, and
// turns activated notifications into onRoomTap. It decides nothing about when to notify and
// never fails towards its callers: failures become warnings.
class LocalNotificationService : public QObject
{
    Q_OBJECT

public:
    explicit LocalNotificationService(std::unique_ptr<INotificationBackend> backend,
                                      QObject *parent = nullptr);
    ~LocalNotificationService() override;

    // The id of every notification keyed by this text (a room id, a peer id).
    static quint32 notificationId(QStringView key);

    QCoro::Task<void> init(NotificationChannelTexts texts = {});
    QCoro::Task<void> showRoomMessage(QString title, QString body, QString roomId);
    QCoro::Task<void> showRoomMemberJoined(QString title, QString body, QString peerId, QString roomId);
    // Closes onRoomTap: nothing is emitted afterwards.
    void dispose();

    bool isAvailable() const { return m_available; }
    NotificationChannelTexts channelTexts() const;

Q_SIGNALS:
    void onRoomTap(const QString &roomId);

private:
    QCoro::Task<void> runInit();
    QCoro::Task<void> show(quint32 id, QString title, QString body, QString payload, QString failure);
    void handleResponse(const QString &payload);

    std::unique_ptr<INotificationBackend> m_backend;
    struct Initialization; // the first init's outcome, for every later caller
    std::unique_ptr<Initialization> m_initialized;
    bool m_available = false;
    bool m_disposed = false;
    QString m_messageChannelName;
    QString m_messageChannelDescription;
    QString m_memberChannelName;
    QString m_memberChannelDescription;
};

} // namespace varnesk
