/*
 * Holds what the member service parts share and answers simple questions from it: the open
 * database, the HTTP client, the time, the owner known for a room and whether a room is an active
 * membership.
 */
#include "core/group/groupmembercontext.h"

#include "framework/errors.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace varnesk {

GroupMemberContext::GroupMemberContext(GroupMemberServiceConfig config)
    : config(std::move(config))
{
    // Without a configured clock, time is the milliseconds since this context was built. It serves
    // for measuring intervals, not as a wall clock. The lambda shares ownership of the timer,
    // which thus lives as long as the clock function.
    if (!this->config.clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        this->config.clock = [timer] { return std::chrono::milliseconds(timer->elapsed()); };
    }
}

AppDatabase &GroupMemberContext::db() const
{
    if (!config.database)
        throw StateError(u"The room store is closed"_s);
    return *config.database;
}

GroupHttpClient &GroupMemberContext::http() const
{
    return *config.httpClient;
}

std::chrono::milliseconds GroupMemberContext::now() const
{
    return config.clock();
}

std::optional<Device> GroupMemberContext::ownerForRoom(const QString &roomId) const
{
    const auto it = roomOwners.constFind(roomId);
    if (it == roomOwners.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> GroupMemberContext::isActiveMemberRoom(QString roomId) const
{
    const std::optional<Room> room = co_await db().getRoom(roomId);
    co_return room && isActiveMember(*room);
}

bool isActiveMember(const Room &room)
{
    return room.localRole == LocalRole::Member && room.status == RoomStatus::Active;
}

// Gives nothing when address, port or HTTPS flag is missing, so callers never get a partial
// endpoint.
std::optional<Device> ownerFromRow(const Room &room)
{
    if (!room.ownerIp || !room.ownerPort || !room.ownerHttps)
        return std::nullopt;
    Device device;
    device.ip = *room.ownerIp;
    device.version = u"2.1"_s;
    device.port = *room.ownerPort;
    device.https = *room.ownerHttps;
    device.fingerprint = room.ownerPeerId;
    device.alias = room.ownerAlias.value_or(u"主机"_s);
    device.deviceType = DeviceType::desktop;
    return device;
}

} // namespace varnesk
