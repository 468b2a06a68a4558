#pragma once

#include "core/group/grouproomcontext.h"
#include "framework/chunksource.h"
#include "models/group/dto/roommemberdto.h"

#include <memory>

namespace varnesk {

class GroupRoomMessages;
class GroupRoomSessions;

// Who is in the rooms this device owns: joins (each asked of this device's user), leaves,
// removals, aliases, the roster and the catch-up of a room's history. Every change of the
// roster is announced under the room lock.
class GroupRoomMembership : public std::enable_shared_from_this<GroupRoomMembership>
{
public:
    using Reply = GroupRoomReply;

    GroupRoomMembership(std::shared_ptr<GroupRoomContext> context,
                        std::shared_ptr<GroupRoomMessages> messages,
                        std::shared_ptr<GroupRoomSessions> sessions);

    QCoro::Task<Reply> joinRoom(HttpRequest &request, QString roomId);
    QCoro::Task<Reply> leaveRoom(HttpRequest &request, QString roomId);
    QCoro::Task<Reply> updateMemberProfile(HttpRequest &request, QString roomId);
    QCoro::Task<Reply> getMembers(HttpRequest &request, QString roomId);
    QCoro::Task<void> handleGetEvents(HttpRequest &request);
    QCoro::Task<void> updateOwnerProfile(QString alias);
    QCoro::Task<void> removeMemberLocal(QString peerId, QString roomId);

private:
    RoomMemberDto rosterEntry(const RoomMember &member, bool forceOnline = false) const;
    QCoro::Task<QString> applyMemberProfileUpdate(QString peerId, QString alias, QString roomId);
    QCoro::Task<Json> buildJoinResponse(QString roomId, QString peerId);
    // The catch-up answer's body, read from the store page by page.
    ChunkSource eventsSince(QString roomId, qint64 since);
    static constexpr int kCatchUpPage = 500;

    std::shared_ptr<GroupRoomContext> m_context;
    std::shared_ptr<GroupRoomMessages> m_messages;
    std::shared_ptr<GroupRoomSessions> m_eventSessions;
};

} // namespace varnesk
