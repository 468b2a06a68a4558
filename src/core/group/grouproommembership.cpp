/*
 * Answers the membership requests of the rooms and carries out this device's own roster changes.
 * Roster rows live in the store, numbering and events go through m_messages, and live
 * subscriptions through m_eventSessions. A change usually reads the roster, writes a row and then
 * calls announce, which takes the room's next number and broadcasts, so announce has to run under
 * the room lock. Waits for the user's approval happen outside that lock, and the roster is read
 * again once it is held. Catch-up takes no lock and streams stored messages as events, page by
 * page.
 */
#include "core/group/grouproommembership.h"

#include "core/group/grouproommessages.h"
#include "core/group/grouproomsessions.h"
#include "db/appdatabase.h"
#include "models/group/dto/joinroomdto.h"
#include "models/group/dto/joinroomresponsedto.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

namespace {

// The result points into the list passed in, so a caller must keep that list alive and unchanged
// while it uses the row. Removed rows are found too, which is why removeMemberLocal checks the
// status itself.
const RoomMember *firstRowOf(const QList<RoomMember> &members, const QString &peerId)
{
    for (const RoomMember &member : members) {
        if (member.peerId == peerId)
            return &member;
    }
    return nullptr;
}

// A Removed row counts as absent, so such a peer has to be approved again before it is back in the
// room.
bool hasActiveRow(const QList<RoomMember> &members, const QString &peerId)
{
    return std::any_of(members.begin(), members.end(), [&](const RoomMember &m) {
        return m.peerId == peerId && m.memberStatus != MemberStatus::Removed;
    });
}

// The peer's own row is left out: otherwise its present alias would count as taken, and saving
// "Sam" again would turn it into "Sam(2)". Aliases on Removed rows stay in the list and so remain
// reserved.
QStringList aliasesOfOthers(const QList<RoomMember> &members, const QString &peerId)
{
    QStringList taken;
    for (const RoomMember &member : members) {
        if (member.peerId != peerId)
            taken << member.alias;
    }
    return taken;
}

} // namespace

// Returns the alias unchanged if it is free, else with the lowest free number above the one it
// already carries. With "Sam" taken, "Sam" becomes "Sam(2)"; with "Sam(2)" taken, "Sam(2)" becomes
// "Sam(3)", not "Sam(2)(2)". The comparison is exact, so "sam" and "Sam" do not collide.
QString dedupeAlias(const QString &alias, const QStringList &taken)
{
    // An empty alias means no name was given, and several members may share that state, so it is
    // never numbered.
    if (alias.isEmpty())
        return alias;
    QSet<QString> used;
    for (const QString &t : taken) {
        if (!t.isEmpty())
            used.insert(t);
    }
    if (!used.contains(alias))
        return alias;
    static const QRegularExpression numbered(u"\\((\\d+)\\)$"_s);
    QString base = alias;
    qint64 n = 1;
    const auto match = numbered.match(alias);
    // Only a number in brackets at the very end is split off: "Sam(4)" gives base "Sam" and n = 4,
    // while "Sam(4) B" stays whole and gets a new suffix.
    if (match.hasMatch()) {
        base = alias.left(match.capturedStart());
        bool ok = false;
        // A number too large for 64 bits fails to parse. The suffix is still cut off, and counting
        // starts again at 2.
        n = match.captured(1).toLongLong(&ok);
        if (!ok)
            n = 1;
    }
    // The loop ends because the set of used names is finite, so some candidate is free.
    for (qint64 i = n + 1;; ++i) {
        const QString candidate = base + u'(' + QString::number(i) + u')';
        if (!used.contains(candidate))
            return candidate;
    }
}

GroupRoomMembership::GroupRoomMembership(std::shared_ptr<GroupRoomContext> context,
                                         std::shared_ptr<GroupRoomMessages> messages,
                                         std::shared_ptr<GroupRoomSessions> sessions)
    : m_context(std::move(context)), m_messages(std::move(messages)), m_eventSessions(std::move(sessions))
{
}

// Online is worked out from the live subscriptions at this moment, not from the stored
// memberStatus. This device counts as online in its own rooms without subscribing, and forceOnline
// covers a peer who is just joining and may not have subscribed yet.
RoomMemberDto GroupRoomMembership::rosterEntry(const RoomMember &member, bool forceOnline) const
{
    const bool online = forceOnline || member.peerId == m_context->localPeerId
        || m_eventSessions->isLiveSubscriber(member.peerId, member.roomId);
    return RoomMemberDto{member.peerId, member.alias, toRoomMemberRole(member.memberRole), member.joinedAt,
                         online ? RoomMemberStatus::online : RoomMemberStatus::offline};
}

// --- join ---

QCoro::Task<GroupRoomReply> GroupRoomMembership::joinRoom(HttpRequest &request, QString roomId)
{
    // Holds the object across the suspensions below; the caller may let go of its own reference
    // while the coroutine waits.
    auto self = shared_from_this();
    if (roomId.isEmpty())
        co_return Reply::message(400, u"Missing roomId"_s);
    const Json body = co_await readObject(request, u"JoinRoomDto"_s);
    const JoinRoomDto join = JoinRoomDto::fromJson(body);
    const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
    if (!room)
        co_return Reply::message(404, u"Room not found"_s);
    if (join.roomId != roomId)
        co_return Reply::message(400, u"Room ID does not match request path"_s);
    if (!isActiveOwnedRoom(*room, m_context->localPeerId))
        co_return Reply::message(403, u"This device is not the active room owner"_s);
    // Runs before the user is asked, so a request that fails this check never raises a prompt. The
    // call returns nothing that is used here, so it can refuse only by throwing.
    checkCaller(request, join.peerId);

    const QList<RoomMember> members = co_await m_context->db->getMembers(roomId);
    // A peer with an active row skips approval and the write: it gets a fresh answer, and the
    // alias in its request is ignored.
    if (!hasActiveRow(members, join.peerId)) {
        const QString ip = request.ip();
        RoomJoinRequestState state{newUuid(), roomId, room->name, join.peerId, join.alias,
                                   ip.isEmpty() ? std::nullopt : std::optional<QString>(ip)};
        // The room lock is not held during this wait, so messages and other changes of the room go
        // on while the user decides.
        auto approval = m_context->requestJoinApproval(std::move(state), m_context->limits.joinApproval);
        const RoomJoinDecision decision = co_await std::move(approval);
        switch (decision) {
        case RoomJoinDecision::approved:
            break;
        case RoomJoinDecision::declined:
            co_return Reply::message(403, u"The room owner declined the join request"_s);
        case RoomJoinDecision::busy:
            co_return Reply::message(409, u"The room owner is handling another join request"_s);
        case RoomJoinDecision::timedOut:
            co_return Reply::message(408, u"The room owner did not respond in time"_s);
        }
        // The roster may have changed while the user decided, so it is read again under the lock.
        // If another join of the same peer was let in meanwhile, no second write and no second
        // memberJoined follow. The lock also spans the alias choice and the write, so two joiners
        // cannot both be given "Sam(2)".
        auto guard = co_await m_context->roomLocks.lock(roomId);
        const QList<RoomMember> now = co_await m_context->db->getMembers(roomId);
        if (!hasActiveRow(now, join.peerId)) {
            const QString alias = dedupeAlias(join.alias, aliasesOfOthers(now, join.peerId));
            // A peer that returns over a Removed row is written with the Member role and a new
            // joining time, and its status is set back to Online.
            auto row = RoomMembersCompanion::insert(roomId, join.peerId, MemberRole::Member, nowMs());
            row.alias = alias;
            row.memberStatus = MemberStatus::Online;
            co_await m_context->db->upsertMember(std::move(row));
            // Announced after the write, so a failed write takes no number and members hear
            // nothing of it. The event carries the alias as stored, which may differ from the
            // requested one.
            co_await m_messages->announce(*room, RoomEventType::memberJoined, peerPayload(join.peerId, alias));
        }
    }
    // The guard's block has ended here, so the answer is built from fresh reads without holding up
    // the room.
    Json answer = co_await buildJoinResponse(roomId, join.peerId);
    co_return Reply{200, std::move(answer)};
}

QCoro::Task<Json> GroupRoomMembership::buildJoinResponse(QString roomId, QString peerId)
{
    auto self = shared_from_this();
    // The room is read before the roster. A change that lands between the two reads can therefore
    // show in the member list although its number is above the latestSeq given here.
    const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
    if (!room)
        throw StateError(roomNotFoundText(roomId));
    const QList<RoomMember> members = co_await m_context->db->getMembers(roomId);
    JoinRoomResponseDto response;
    response.room = roomToDto(*room);
    for (const RoomMember &member : members) {
        if (member.memberStatus != MemberStatus::Removed)
            response.members << rosterEntry(member, member.peerId == peerId);
    }
    response.latestSeq = room->latestSeq;
    response.membershipCredential = newUuid();
    co_return response.toJson();
}

// --- leave ---

QCoro::Task<GroupRoomReply> GroupRoomMembership::leaveRoom(HttpRequest &request, QString roomId)
{
    auto self = shared_from_this();
    if (roomId.isEmpty())
        co_return Reply::message(400, u"Missing roomId"_s);
    const Json body = co_await readObject(request, u"Leave request"_s, true);
    const std::optional<QString> peerId = optionalString(body, "peerId");
    if (!peerId)
        co_return Reply::message(400, u"Missing peerId"_s);
    checkCaller(request, *peerId);
    co_await m_context->db->removeMember(roomId, *peerId);
    // The session lets go of the room before memberLeft is announced; removeMemberLocal does these
    // two steps the other way round.
    co_await m_eventSessions->dropRoomFromSession(*peerId, roomId);
    const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
    // A room that is not stored has no numbering to announce in, so the request is answered with
    // 200 and no event.
    if (room) {
        auto guard = co_await m_context->roomLocks.lock(roomId);
        co_await m_messages->announce(*room, RoomEventType::memberLeft, peerPayload(*peerId));
    }
    co_return Reply{200, Json::object()};
}

// --- profile ---

QCoro::Task<GroupRoomReply> GroupRoomMembership::updateMemberProfile(HttpRequest &request, QString roomId)
{
    auto self = shared_from_this();
    if (roomId.isEmpty())
        co_return Reply::message(400, u"Missing roomId"_s);
    const Json body = co_await readObject(request, u"Profile update"_s, true);
    const std::optional<QString> peerId = optionalString(body, "peerId");
    // Trimmed before the check, so an alias of spaces only is refused like a missing one.
    const QString alias = optionalString(body, "alias").value_or(QString()).trimmed();
    if (!peerId || alias.isEmpty())
        co_return Reply::message(400, u"Missing peerId or alias"_s);
    checkCaller(request, *peerId);
    // The answer carries the alias that was stored: asking for "Sam" may give back "Sam(2)", and
    // the client has to show that one.
    const QString stored = co_await applyMemberProfileUpdate(*peerId, alias, roomId);
    Json answer = peerPayload(*peerId, stored);
    co_return Reply{200, std::move(answer)};
}

// Shared by the members' request and updateOwnerProfile. It takes the room lock itself, so a
// caller must not hold it. Failures come as StateError, and the result is the alias after
// numbering.
QCoro::Task<QString> GroupRoomMembership::applyMemberProfileUpdate(QString peerId, QString alias, QString roomId)
{
    auto self = shared_from_this();
    auto guard = co_await m_context->roomLocks.lock(roomId);
    // Loads the counter if this device owns the room and does nothing otherwise, so the isNumbered
    // check below tells whether announce could number the change.
    co_await m_messages->preloadOwnerRoom(roomId);
    const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
    if (!room)
        throw StateError(roomNotFoundText(roomId));
    // Refused before any write: a copy of another owner's room must not change here.
    if (!m_messages->isNumbered(roomId))
        throw StateError(notLoadedText(roomId));
    const QList<RoomMember> members = co_await m_context->db->getMembers(roomId);
    const QString newAlias = dedupeAlias(alias, aliasesOfOthers(members, peerId));
    // Points into members, which stays unchanged until the coroutine ends, so the row can still be
    // read after the awaits below.
    const RoomMember *row = firstRowOf(members, peerId);
    if (!row)
        throw StateError(u"Member "_s + peerId + u" not in room "_s + roomId);
    // Compared after numbering: if another member is "Sam" and this one is already "Sam(2)",
    // asking for "Sam" again gives "Sam(2)", and there is no write, number or event.
    if (row->alias == newAlias)
        co_return newAlias;
    // Role and joining time are copied from the row so that the upsert changes only the alias.
    auto update = RoomMembersCompanion::insert(roomId, peerId, row->memberRole, row->joinedAt);
    update.alias = newAlias;
    // The status is left out: subscriptions set it outside the room lock, and writing back the
    // value read above could undo an online written meanwhile.
    co_await m_context->db->upsertMember(std::move(update));
    co_await m_messages->announce(*room, RoomEventType::memberProfileUpdated, peerPayload(peerId, newAlias));
    co_return newAlias;
}

QCoro::Task<void> GroupRoomMembership::updateOwnerProfile(QString alias)
{
    auto self = shared_from_this();
    const QString trimmed = alias.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const QList<Room> rooms = co_await m_context->db->getAllRooms();
    for (const Room &room : rooms) {
        if (!isActiveOwnedRoom(room, m_context->localPeerId))
            continue;
        // The failure is kept per room and logged, so one room that cannot be updated does not
        // stop the renaming in the rest.
        std::exception_ptr failure;
        try {
            co_await applyMemberProfileUpdate(m_context->localPeerId, trimmed, room.roomId);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            roomLog().warning(u"Owner profile update for room "_s + room.roomId + u" failed"_s, failure);
    }
}

// --- removal ---

QCoro::Task<void> GroupRoomMembership::removeMemberLocal(QString peerId, QString roomId)
{
    auto self = shared_from_this();
    const std::optional<Room> room = co_await m_context->db->getRoom(roomId);
    if (!room)
        throw StateError(roomNotFoundText(roomId));
    if (!isActiveOwnedRoom(*room, m_context->localPeerId))
        throw StateError(u"Only the active room owner can remove members"_s);
    if (peerId == m_context->localPeerId)
        throw StateError(u"The room owner cannot be removed"_s);
    // Taken after the ownership checks and held to the end, so the row that is checked is still
    // the current one when it is removed and announced.
    auto guard = co_await m_context->roomLocks.lock(roomId);
    const QList<RoomMember> members = co_await m_context->db->getMembers(roomId);
    const RoomMember *row = firstRowOf(members, peerId);
    // Removing an absent or already removed peer is not an error: it returns quietly and takes no
    // number.
    if (!row || row->memberStatus == MemberStatus::Removed)
        co_return;
    // Checks the role stored in the row, since an Owner row could carry a peer id other than this
    // device's.
    if (row->memberRole == MemberRole::Owner)
        throw StateError(u"The room owner cannot be removed"_s);
    co_await m_context->db->removeMember(roomId, peerId);
    // Announced while the peer's session still has the room, so the removed member can receive the
    // event about itself; dropping the session first would cut it off from that.
    co_await m_messages->announce(*room, RoomEventType::memberRemoved, peerPayload(peerId));
    co_await m_eventSessions->dropRoomFromSession(peerId, roomId);
    roomLog().info(u"Removed peer "_s + peerId + u" from room "_s + roomId);
}

// --- roster and catch-up ---

QCoro::Task<GroupRoomReply> GroupRoomMembership::getMembers(HttpRequest &request, QString roomId)
{
    auto self = shared_from_this();
    const std::optional<QString> peerId = request.queryParameter(u"peerId");
    if (roomId.isEmpty() || !peerId)
        co_return Reply::message(400, u"Missing roomId or peerId"_s);
    checkCaller(request, *peerId);
    co_await m_context->requireMember(roomId, *peerId);
    const QList<RoomMember> members = co_await m_context->db->getMembers(roomId);
    Json list = Json::array();
    for (const RoomMember &member : members) {
        if (member.memberStatus != MemberStatus::Removed)
            list.push_back(rosterEntry(member).toJson());
    }
    co_return Reply{200, std::move(list)};
}

QCoro::Task<void> GroupRoomMembership::handleGetEvents(HttpRequest &request)
{
    auto self = shared_from_this();
    const QString roomId = pathParam(request, u"roomId"_s);
    if (roomId.isEmpty()) {
        auto answer = respond(request, Reply::message(400, u"Missing roomId"_s));
        co_await std::move(answer);
        co_return;
    }
    if (request.isHttps()) {
        const std::optional<QString> fingerprint = request.clientFingerprint();
        // Kept in a variable because co_await is not allowed inside a catch block; the answer is
        // sent after the handler has ended.
        std::optional<QString> refusal;
        if (!fingerprint) {
            refusal = notMemberText();
        } else {
            try {
                // The certificate's fingerprint serves as the peer id here, so membership does not
                // depend on an id the client states in the query.
                co_await m_context->requireMember(roomId, *fingerprint);
            } catch (const StateError &e) {
                refusal = e.message();
            }
        }
        if (refusal) {
            auto answer = respond(request, Reply::message(403, *refusal));
            co_await std::move(answer);
            co_return;
        }
    }
    bool ok = false;
    // A missing or unreadable since becomes 0. A negative one parses and is passed on, and
    // eventsSince then ends after a single page.
    qint64 since = request.queryParameter(u"since").value_or(QString()).toLongLong(&ok);
    if (!ok)
        since = 0;
    auto answering = request.respondStream(200, {{"Content-Type", "application/json; charset=utf-8"}},
                                           eventsSince(roomId, since), std::nullopt);
    co_await std::move(answering);
}

ChunkSource GroupRoomMembership::eventsSince(QString roomId, qint64 since)
{
    // The head leaves at once; then one page of the store at a time, so the answer never sits
    // whole in memory. A failing read ends the body without its last chunk: the member sees a
    // broken answer, never a short history that looks whole.
    struct Progress
    {
        qint64 after = 0;
        std::optional<qint64> epoch;
        bool opened = false; // the array's bracket has left
        bool any = false;    // an event has left
        bool done = false;
    };
    // Shared because the returned callable is run once per chunk and must find its place again,
    // even if it has been copied.
    auto progress = std::make_shared<Progress>();
    progress->after = since;
    // Held weakly so that an open answer does not keep the object alive between chunks; each call
    // locks it for the length of one read.
    std::weak_ptr<GroupRoomMembership> weak = weak_from_this();
    // The lambda is a coroutine and reads its captures through the closure, so the closure has to
    // outlive every chunk being awaited.
    return [weak, progress, roomId]() -> QCoro::Task<std::optional<QByteArray>> {
        if (progress->done)
            co_return std::nullopt;
        const auto self = weak.lock();
        if (!self)
            throw StateError(u"The room service is gone"_s);
        const qint64 after = progress->after;
        auto reading = self->m_context->db->getHistoryPage(roomId, after, kCatchUpPage);
        const RoomHistoryPage page = co_await std::move(reading);
        // Read once with the first page, so all events of one answer carry the same epoch, even if
        // it changes during the stream. A room that is not stored gets 1.
        if (!progress->epoch) {
            const std::optional<Room> room = co_await self->m_context->db->getRoom(roomId);
            progress->epoch = room ? room->ownerEpoch : 1;
        }
        QByteArray chunk;
        if (!std::exchange(progress->opened, true))
            chunk += '[';
        for (const RoomMessage &message : page.messages) {
            RoomMessageDto dto{roomId, message.messageId, message.senderPeerId, message.clientCreatedAt,
                               toRoomMessageKind(message.kind), message.body, {}};
            for (const RoomAttachment &a : page.attachments.value(message.messageId))
                dto.attachments << RoomAttachmentDto{a.attachmentId, a.fileName, a.mime, a.size, a.sha256, a.durationMs};
            // The event id is new on every call, so a client that catches up twice can match
            // messages only by messageId or roomSeq.
            const RoomEventDto event{newUuid(), roomId, self->m_context->localPeerId, *progress->epoch, message.roomSeq,
                                     RoomEventType::messageCreated, dto.toJson()};
            if (std::exchange(progress->any, true))
                chunk += ',';
            chunk += serializeJson(event.toJson());
        }
        // A short page is the last one. With 1200 messages the pages hold 500, 500 and 200, and
        // the third closes the array. With exactly 1000 the third page is empty and its chunk is
        // just "]"; with no messages at all the only chunk is "[]".
        if (after < 0 || page.messages.size() < kCatchUpPage) {
            chunk += ']';
            progress->done = true;
        } else {
            // The next read continues from the last number sent, which relies on the page being in
            // ascending roomSeq order.
            progress->after = page.messages.last().roomSeq;
        }
        co_return chunk;
    };
}

} // namespace varnesk
