#pragma once

#include "core/group/grouphttpclient.h"
#include "db/appdatabase.h"
#include "models/device.h"
#include "models/group/dto/roomdto.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace varnesk {

class GroupMemberConnections;
struct GroupMemberContext;

// Finding an owner by the endpoint a user typed, joining and leaving its rooms, refreshing one,
// and telling the owners this device's new alias.
class GroupMemberJoin : public std::enable_shared_from_this<GroupMemberJoin>
{
public:
    GroupMemberJoin(std::shared_ptr<GroupMemberContext> context, std::shared_ptr<GroupMemberConnections> connections);

    QCoro::Task<Device> resolveOwnerEndpoint(QString endpoint, QList<Device> knownDevices);
    QCoro::Task<QList<RoomDto>> listJoinableRooms(Device owner);
    QCoro::Task<QString> joinRoom(Device owner, std::optional<QString> roomId);
    QCoro::Task<void> leaveRoom(QString roomId);
    QCoro::Task<void> refreshRoom(QString roomId);
    QCoro::Task<void> updateLocalAlias(QString alias);

private:
    QCoro::Task<void> connectAndSyncAfterJoin(Device owner, QString roomId);

    std::shared_ptr<GroupMemberContext> m_context;
    std::shared_ptr<GroupMemberConnections> m_connections;
};

} // namespace varnesk
