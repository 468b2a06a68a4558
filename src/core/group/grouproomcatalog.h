#pragma once

#include "core/group/grouproomcontext.h"
#include "framework/async/completer.h"

#include <memory>
#include <optional>

namespace varnesk {

class GroupRoomMessages;

// The rooms this device owns as a whole: creating one, listing the active ones, and the default
// room, the earliest active one or else a new one.
class GroupRoomCatalog : public std::enable_shared_from_this<GroupRoomCatalog>
{
public:
    using Reply = GroupRoomReply;

    GroupRoomCatalog(std::shared_ptr<GroupRoomContext> context, std::shared_ptr<GroupRoomMessages> messages);

    QCoro::Task<Room> createRoomLocal(QString name);
    QCoro::Task<Room> getOrCreateDefaultRoom();
    QCoro::Task<Reply> createRoom(HttpRequest &request);
    QCoro::Task<Reply> listRooms();
    QCoro::Task<Reply> defaultRoom();

private:
    QCoro::Task<Room> resolveDefaultRoom();

    std::shared_ptr<GroupRoomContext> m_context;
    std::shared_ptr<GroupRoomMessages> m_messages;
    // Concurrent first calls share one creation.
    std::optional<SharedFuture<Room>> m_defaultRoom;
};

} // namespace varnesk
