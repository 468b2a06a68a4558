#pragma once

#include "framework/async/completer.h"
#include "framework/async/serialqueue.h"
#include "models/device.h"
#include "models/group/dto/roomeventdto.h"
#include "models/persistence/storedsecuritycontext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace varnesk {

// One events channel to one owner device, shared by all rooms of that owner. Over HTTPS it
// presents this device's certificate and accepts only the owner's: a refused certificate ends
// the handshake before the upgrade request is sent, and the certificate is checked again on
// connect before the first frame. Events of subscribed rooms are applied one after another;
// every end of the socket calls onDone (queued, never from inside connect() or dispose()).
class OwnerConnection : public std::enable_shared_from_this<OwnerConnection>
{
public:
    struct Callbacks
    {
        std::function<void()> onDone;
        std::function<void(std::exception_ptr)> onError;
        std::function<QCoro::Task<void>(RoomEventDto)> onEvent;
    };

    OwnerConnection(Device owner, QString localPeerId, QString localAlias,
                    std::optional<StoredSecurityContext> identity, std::chrono::milliseconds connectTimeout,
                    Callbacks callbacks);
    ~OwnerConnection();

    const Device &owner() const { return m_owner; }
    bool isActive() const;
    bool disposed() const { return m_disposed; }
    int attempts = 0;
    QStringList roomIds;

    void addRoom(const QString &roomId);
    // Completes once open; joins a connect in progress. Fails (after onError) when it fails.
    QCoro::Task<void> connect();
    // Sends the rooms when open.
    void sendSubscribe();
    void dispose();

    // The events channel URL of an owner device.
    static QString eventsUrl(const Device &owner);

private:
    QCoro::Task<void> runConnect(Completer<void> done);
    void onFrame(const QString &text);
    void onSocketEnded();

    Device m_owner;
    QString m_localPeerId;
    QString m_localAlias;
    std::optional<StoredSecurityContext> m_identity;
    std::chrono::milliseconds m_connectTimeout;
    Callbacks m_callbacks;
    QPointer<QWebSocket> m_socket;
    std::unique_ptr<QObject> m_listening;
    std::optional<SharedFuture<void>> m_connecting;
    std::shared_ptr<SerialQueue> m_eventChain = std::make_shared<SerialQueue>();
    bool m_disposed = false;
};

} // namespace varnesk
