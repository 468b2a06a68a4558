/*
 * Runs the steps of joining a room against one provider scope. Each asynchronous step reads the
 * member service anew, starts its work and passes the result or the failure on through the
 * returned task. The owner device travels as an argument between calls, since no progress is kept
 * here.
 */
#include "features/rooms/scoperoomjoining.h"

#include "features/rooms/roomselection.h"
#include "framework/provider/providercontainer.h"
#include "providers/discoveryproviders.h"
#include "providers/grouproomproviders.h"

namespace varnesk {

ScopeRoomJoining::ScopeRoomJoining(ProviderContainer &scope)
    : m_scope(scope)
{
}

// The service is held by the frame, so a rebuild of its provider mid-call does not destroy it.
QCoro::Task<Device> ScopeRoomJoining::resolveOwner(QString endpoint, QList<Device> known)
{
    const std::shared_ptr<GroupMemberService> service = m_scope.read(groupMemberServiceProvider);
    auto task = service->resolveOwnerEndpoint(std::move(endpoint), std::move(known));
    co_return co_await std::move(task);
}

QCoro::Task<QList<RoomDto>> ScopeRoomJoining::listRooms(Device owner)
{
    const std::shared_ptr<GroupMemberService> service = m_scope.read(groupMemberServiceProvider);
    auto task = service->listJoinableRooms(std::move(owner));
    co_return co_await std::move(task);
}

QCoro::Task<QString> ScopeRoomJoining::join(Device owner, std::optional<QString> roomId)
{
    const std::shared_ptr<GroupMemberService> service = m_scope.read(groupMemberServiceProvider);
    auto task = service->joinRoom(std::move(owner), std::move(roomId));
    co_return co_await std::move(task);
}

QList<Device> ScopeRoomJoining::nearbyDevices()
{
    const auto nearby = m_scope.read(nearbyDevicesProvider);
    // While the provider has no value, the result is an empty list, the same as when no device is
    // near.
    return nearby.hasValue() ? *nearby.value() : QList<Device>();
}

void ScopeRoomJoining::selectRoom(QString roomId)
{
    // The string converts to a filled optional, so nullopt is never passed from here.
    selectRoomIn(m_scope, roomId);
}

} // namespace varnesk
