#pragma once

#include "features/rooms/iroomjoining.h"

namespace varnesk {

class ProviderContainer;

// The joining of a scope, which MUST outlive this object.
class ScopeRoomJoining : public IRoomJoining
{
public:
    explicit ScopeRoomJoining(ProviderContainer &scope);

    QCoro::Task<Device> resolveOwner(QString endpoint, QList<Device> known) override;
    QCoro::Task<QList<RoomDto>> listRooms(Device owner) override;
    QCoro::Task<QString> join(Device owner, std::optional<QString> roomId) override;
    QList<Device> nearbyDevices() override;
    void selectRoom(QString roomId) override;

private:
    ProviderContainer &m_scope;
};

} // namespace varnesk
