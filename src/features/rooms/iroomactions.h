#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

// The rooms as the room flows act on them: the member service, the member actions and the
// selection. ScopeRoomActions reads them from a provider scope; tests hand in fakes.
class IRoomActions
{
public:
    virtual ~IRoomActions() = default;
    virtual QCoro::Task<void> leaveRoom(QString roomId) = 0;
    virtual QCoro::Task<void> removeMember(QString roomId, QString peerId) = 0;
    virtual QCoro::Task<void> refreshRoom(QString roomId) = 0;
    virtual std::optional<QString> selectedRoom() = 0;
    // The ids of the loaded room list, none while it is not loaded.
    virtual std::optional<QStringList> roomIds() = 0;
    virtual void selectRoom(std::optional<QString> roomId) = 0;
};

} // namespace varnesk
