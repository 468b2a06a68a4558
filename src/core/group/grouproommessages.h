#pragma once

#include "core/group/grouproomcontext.h"
#include "framework/async/completer.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommessagedto.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>

namespace varnesk {

class GroupRoomSessions;

// The numbering of the rooms this device owns and the messages committed in them: a room's
// next number is loaded once from the store, every change takes the next one under the room's
// lock, and what is committed goes out to the room's sessions.
class GroupRoomMessages : public std::enable_shared_from_this<GroupRoomMessages>
{
public:
    using Reply = GroupRoomReply;

    GroupRoomMessages(std::shared_ptr<GroupRoomContext> context, std::shared_ptr<GroupRoomSessions> sessions);

    // Loads the room's counter once; nothing for a room not stored or owned elsewhere.
    QCoro::Task<void> preloadOwnerRoom(QString roomId);
    // A room created here numbers its first change 1.
    void startNumbering(const QString &roomId);
    bool isNumbered(const QString &roomId) const;
    // Takes the room's next number, records it and pushes the event; run under the room lock.
    QCoro::Task<void> announce(Room room, RoomEventType type, Json payload);
    // Takes the room lock itself. Messages that arrive while a commit of their room runs or
    // waits are committed together, in arrival order, in one store transaction.
    QCoro::Task<std::optional<RoomEventDto>> commitMessage(RoomMessageDto message);
    QCoro::Task<Reply> postMessage(HttpRequest &request, QString roomId);

private:
    // Under the room lock: commits what the room's queue holds.
    QCoro::Task<void> commitQueued(QString roomId);
    qint64 nextSeq(const QString &roomId) const;
    qint64 allocSeq(const QString &roomId);

    std::shared_ptr<GroupRoomContext> m_context;
    std::shared_ptr<GroupRoomSessions> m_eventSessions;
    QHash<QString, qint64> m_nextSeq;
    // Messages waiting for their room's next commit, by room id.
    struct PendingCommit
    {
        RoomMessageDto message;
        Completer<std::optional<RoomEventDto>> done;
    };
    QHash<QString, QList<std::shared_ptr<PendingCommit>>> m_commitQueues;
};

} // namespace varnesk
