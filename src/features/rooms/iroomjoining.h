#pragma once

#include "models/device.h"
#include "models/group/dto/roomdto.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace varnesk {

// The member service and the selection as the join dialog uses them. ScopeRoomJoining reads
// them from a provider scope; tests hand in fakes.
class IRoomJoining
{
public:
    virtual ~IRoomJoining() = default;
    virtual QCoro::Task<Device> resolveOwner(QString endpoint, QList<Device> known) = 0;
    virtual QCoro::Task<QList<RoomDto>> listRooms(Device owner) = 0;
    virtual QCoro::Task<QString> join(Device owner, std::optional<QString> roomId) = 0;
    // The nearby devices now (empty while not loaded).
    virtual QList<Device> nearbyDevices() = 0;
    virtual void selectRoom(QString roomId) = 0;
};

} // namespace varnesk
