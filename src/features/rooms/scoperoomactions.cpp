/*
 * Carries out room actions against one provider scope. The asynchronous calls read the service
 * from the scope each time, start its work and await it, so a failure reaches the caller through
 * the returned task. The selection and the room list are read at the moment of the call, and
 * nothing is cached here.
 */
#include "features/rooms/scoperoomactions.h"

#include "features/rooms/roominputs.h"
#include "features/rooms/roomselection.h"
#include "framework/provider/providercontainer.h"
#include "providers/grouproomproviders.h"
#include "providers/roomcomposer.h"

namespace varnesk {

ScopeRoomActions::ScopeRoomActions(ProviderContainer &scope)
    : m_scope(scope)
{
}

// The services are read when called and held by the frame: a rebuild meanwhile does not end them.
QCoro::Task<void> ScopeRoomActions::leaveRoom(QString roomId)
{
    const std::shared_ptr<GroupMemberService> service = m_scope.read(groupMemberServiceProvider);
    auto task = service->leaveRoom(std::move(roomId));
    co_await std::move(task);
}

QCoro::Task<void> ScopeRoomActions::removeMember(QString roomId, QString peerId)
{
    const std::shared_ptr<RoomMemberActions> actions = m_scope.read(roomMemberActionsProvider);
    // The service takes the peer first and the room second, the reverse of this method. Both are
    // strings, so a swap would still compile.
    auto task = actions->removeMember(std::move(peerId), std::move(roomId));
    co_await std::move(task);
}

QCoro::Task<void> ScopeRoomActions::refreshRoom(QString roomId)
{
    const std::shared_ptr<GroupMemberService> service = m_scope.read(groupMemberServiceProvider);
    auto task = service->refreshRoom(std::move(roomId));
    co_await std::move(task);
}

std::optional<QString> ScopeRoomActions::selectedRoom()
{
    return selectedRoomIn(m_scope);
}

std::optional<QStringList> ScopeRoomActions::roomIds()
{
    const RoomSummaryList rooms = m_scope.read(roomSummariesInput);
    // A list without a value gives nullopt, which callers can tell from a loaded list with no
    // rooms.
    if (!rooms.hasValue())
        return std::nullopt;
    QStringList ids;
    for (const RoomSummary &room : *rooms.value())
        ids.append(room.roomId);
    return ids;
}

void ScopeRoomActions::selectRoom(std::optional<QString> roomId)
{
    selectRoomIn(m_scope, roomId);
}

} // namespace varnesk
