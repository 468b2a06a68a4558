#include "core/group/grouproommessages.h"

#include "core/group/grouproomsessions.h"
#include "db/appdatabase.h"

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

GroupRoomMessages::GroupRoomMessages(std::shared_ptr<GroupRoomContext> context,
                                     std::shared_ptr<GroupRoomSessions> sessions)
    : m_context(std::move(context)), m_eventSessions(std::move(sessions))
{
}

QCoro::Task<void> GroupRoomMessages::preloadOwnerRoom(QString roomId)
{
    auto self = shared_from_this();
    if (m_nextSeq.contains(roomId))
        co_return;
    const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
    if (!room || room->ownerPeerId != m_context->localPeerId)
        co_return;
    const qint64 highest = co_await m_context->db->getLatestMessageSeq(roomId);
    // Another preload may have finished meanwhile; a second set would move the counter back.
    if (!m_nextSeq.contains(roomId))
        m_nextSeq.insert(roomId, std::max(room->latestSeq, highest) + 1);
}

void GroupRoomMessages::startNumbering(const QString &roomId)
{
    m_nextSeq.insert(roomId, 1);
}

bool GroupRoomMessages::isNumbered(const QString &roomId) const
{
    return m_nextSeq.contains(roomId);
}

qint64 GroupRoomMessages::nextSeq(const QString &roomId) const
{
    const auto it = m_nextSeq.find(roomId);
    if (it == m_nextSeq.end())
        throw StateError(notLoadedText(roomId));
    return *it;
}

qint64 GroupRoomMessages::allocSeq(const QString &roomId)
{
    const qint64 seq = nextSeq(roomId);
    m_nextSeq[roomId] = seq + 1;
    return seq;
}

QCoro::Task<void> GroupRoomMessages::announce(Room room, RoomEventType type, Json payload)
{
    auto self = shared_from_this();
    co_await preloadOwnerRoom(room.roomId);
    const qint64 seq = allocSeq(room.roomId);
    co_await m_context->db->updateRoomLatestSeq(room.roomId, seq);
    m_eventSessions->broadcast(room.roomId, m_context->makeEvent(room, seq, type, std::move(payload)));
}

QCoro::Task<std::optional<RoomEventDto>> GroupRoomMessages::commitMessage(RoomMessageDto message)
{
    auto self = shared_from_this();
    const QString roomId = message.roomId;
    auto pending = std::make_shared<PendingCommit>(PendingCommit{std::move(message), {}});
    const SharedFuture<std::optional<RoomEventDto>> committed = pending->done.future();
    QList<std::shared_ptr<PendingCommit>> &queue = m_commitQueues[roomId];
    const bool first = queue.isEmpty();
    queue.append(std::move(pending));
    // Every queued message is behind a commit that has not taken the queue yet; the first one
    // starts that commit, and its own message is in it.
    if (first) {
        auto committing = commitQueued(roomId);
        co_await std::move(committing);
    }
    co_return co_await committed;
}

QCoro::Task<void> GroupRoomMessages::commitQueued(QString roomId)
{
    auto self = shared_from_this();
    QList<std::shared_ptr<PendingCommit>> batch;
    try {
        auto guard = co_await m_context->roomLocks.lock(roomId);
        batch = m_commitQueues.take(roomId);
        if (batch.isEmpty())
            co_return;
        co_await preloadOwnerRoom(roomId);
        const auto loaded = m_nextSeq.constFind(roomId);
        const std::optional<qint64> firstSeq =
            loaded == m_nextSeq.constEnd() ? std::nullopt : std::optional<qint64>(*loaded);
        QList<RoomMessagesCompanion> rows;
        rows.reserve(batch.size());
        for (const auto &pending : std::as_const(batch)) {
            const RoomMessageDto &message = pending->message;
            // Numbered by the store only once written: a message committed before, or a failed
            // write, leaves no gap. The room lock keeps every other numbering out meanwhile.
            auto row = RoomMessagesCompanion::insert(roomId, message.messageId, 0, message.senderPeerId,
                                                     message.clientCreatedAt);
            row.kind = toMessageKind(message.kind);
            row.body = message.text;
            row.sendState = MessageSendState::Committed;
            row.committedAt = std::optional<qint64>(nowMs());
            rows.append(std::move(row));
        }
        // The batch's events leave from the store's worker as soon as the transaction has
        // committed, in one broadcast, before any poster hears back: no turn through this thread
        // between the commit and the members. The room lock keeps every other event of the room
        // behind them.
        QList<Json> payloads;
        payloads.reserve(batch.size());
        for (const auto &pending : std::as_const(batch))
            payloads.append(pending->message.toJson());
        auto events = std::make_shared<QList<RoomEventDto>>();
        auto broadcast = [events, payloads, roomId, audience = m_eventSessions->audience(),
                          owner = m_context->localPeerId](const PostedCommitResult &result) {
            try {
                for (qsizetype i = 0; i < result.items.size(); ++i) {
                    if (result.items[i].outcome == PostedCommitResult::Outcome::Committed)
                        events->append(makeRoomEvent(*result.room, owner, result.items[i].roomSeq,
                                                     RoomEventType::messageCreated, payloads[i]));
                }
                audience->broadcast(roomId, *events);
            } catch (const std::exception &e) {
                // A broadcast never fails the commit.
                roomLog().warning(u"Broadcast of room "_s + roomId + u" failed"_s, e);
            }
        };
        auto committing = m_context->db->commitPostedMessages(roomId, firstSeq, std::move(rows), std::move(broadcast));
        const PostedCommitResult result = co_await std::move(committing);
        using Outcome = PostedCommitResult::Outcome;
        // The numbers are taken before anything else can fail: what the store holds is final.
        for (const PostedCommitResult::Item &item : result.items) {
            if (item.outcome == Outcome::Committed)
                m_nextSeq[roomId] = item.roomSeq + 1;
        }
        qsizetype nextEvent = 0;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            PendingCommit &pending = *batch[i];
            const PostedCommitResult::Item &item = result.items[i];
            switch (item.outcome) {
            case Outcome::Committed:
                pending.done.complete(events->at(nextEvent++));
                break;
            case Outcome::AlreadyCommitted:
                pending.done.complete(std::nullopt);
                break;
            case Outcome::RoomNotFound:
                pending.done.completeError(std::make_exception_ptr(StateError(roomNotFoundText(roomId))));
                break;
            case Outcome::NotMember:
                pending.done.completeError(std::make_exception_ptr(StateError(notMemberText())));
                break;
            case Outcome::Unnumbered:
                pending.done.completeError(std::make_exception_ptr(StateError(notLoadedText(roomId))));
                break;
            case Outcome::Failed:
                pending.done.completeError(item.error);
                break;
            }
        }
    } catch (...) {
        // A failed read or transaction fails the whole batch; nothing of it was numbered.
        for (const auto &pending : std::as_const(batch))
            pending->done.completeError(std::current_exception());
    }
}

QCoro::Task<GroupRoomReply> GroupRoomMessages::postMessage(HttpRequest &request, QString roomId)
{
    auto self = shared_from_this();
    if (roomId.isEmpty())
        co_return Reply::message(400, u"Missing roomId"_s);
    const Json body = co_await readObject(request, u"RoomMessageDto"_s);
    const RoomMessageDto message = RoomMessageDto::fromJson(body);
    if (message.roomId != roomId)
        co_return Reply::message(400, u"Room id mismatch"_s);
    checkCaller(request, message.senderPeerId);
    const std::optional<RoomEventDto> event = co_await commitMessage(message);
    if (!event)
        co_return Reply{204, std::nullopt};
    co_return Reply{200, event->toJson()};
}

} // namespace varnesk
