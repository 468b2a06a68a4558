#include "core/group/grouproomservice.h"

#include "core/group/grouproomshared.h"
#include "db/appdatabase.h"
#include "framework/http/serverwebsocket.h"
#include "models/group/dto/capabilitiesdto.h"
#include "models/group/dto/createroomdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

namespace {

QString roomNotFoundText(const QString &roomId)
{
    return u"Room "_s + roomId + u" not found"_s;
}

QString notLoadedText(const QString &roomId)
{
    return u"Owner state for room "_s + roomId + u" is not loaded"_s;
}

} // namespace

const Logger &group_room_detail::roomLog()
{
    static const Logger logger("GroupRoomService");
    return logger;
}

QString group_room_detail::newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

qint64 group_room_detail::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString group_room_detail::pathParam(const HttpRequest &request, const QString &name)
{
    return PathParamAttach::read(request).value(name);
}

void group_room_detail::checkCaller(const HttpRequest &request, const QString &claimedPeerId)
{
    if (!request.isHttps())
        return;
    const auto fingerprint = request.clientFingerprint();
    if (!fingerprint || fingerprint->compare(claimedPeerId, Qt::CaseInsensitive) != 0)
        throw HttpStatusException(403, notMemberText());
}

QString group_room_detail::notMemberText()
{
    return u"Peer is not a room member"_s;
}

QCoro::Task<Json> group_room_detail::readObject(HttpRequest &request, QString typeName, bool nullAllowed)
{
    const QString text = co_await request.readAsString();
    if (nullAllowed && text.trimmed() == u"null"_s)
        co_return Json::object();
    const QByteArray utf8 = text.toUtf8();
    co_return decodeJsonObject(utf8, typeName);
}

GroupRoomService::Reply GroupRoomService::Reply::message(int status, const QString &text)
{
    Json body = Json::object();
    body["message"] = toJson(text);
    return Reply{status, std::move(body)};
}

QCoro::Task<void> GroupRoomService::answer(HttpRequest &request, QCoro::Task<Reply> work, StateErrors stateErrors,
                                          QString warning, Reply fallback)
{
    Reply reply;
    try {
        reply = co_await std::move(work);
    } catch (const HttpStatusException &e) {
        reply = Reply::message(e.status(), e.message());
    } catch (const StateError &e) {
        if (stateErrors == StateErrors::memberOrNotFound) {
            reply = Reply::message(e.message().contains(u"member"_s) ? 403 : 404, e.message());
        } else if (stateErrors == StateErrors::forbidden) {
            reply = Reply::message(403, e.message());
        } else {
            roomLog().warning(warning, e);
            reply = fallback;
        }
    } catch (const std::exception &e) {
        roomLog().warning(warning, e);
        reply = fallback;
    }
    co_await respond(request, std::move(reply));
}

QCoro::Task<void> GroupRoomService::respond(HttpRequest &request, Reply reply)
{
    if (reply.body && reply.body->is_array()) {
        co_await request.respond(reply.status, serializeJson(*reply.body), "application/json; charset=utf-8");
        co_return;
    }
    co_await request.respondJson(reply.status, std::move(reply.body));
}

GroupRoomService::GroupRoomService(std::shared_ptr<AppDatabase> db, QString localAlias, QString localPeerId,
                                   JoinApproval requestJoinApproval, Limits limits)
    : m_db(std::move(db)), m_localPeerId(std::move(localPeerId)), m_localAlias(std::move(localAlias)),
      m_requestJoinApproval(std::move(requestJoinApproval)), m_limits(limits)
{
}

GroupRoomService::~GroupRoomService()
{
    const auto links = m_links;
    for (const auto &link : links) {
        if (!link->socket)
            continue;
        QObject::disconnect(link->socket, nullptr, this, nullptr);
        link->socket->abort();
        link->socket->deleteLater();
        link->socket = nullptr;
    }
}

void GroupRoomService::dispose()
{
    m_disposed = true;
    // Members reconnect when their socket closes; left open they would wait on a dead service.
    // A close may end a link at once, which leaves the list: walk a copy.
    const auto links = m_links;
    for (const auto &link : links) {
        if (link->socket && link->socket->state() == QAbstractSocket::ConnectedState)
            link->socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

// --- sequence numbers and events ---

QCoro::Task<void> GroupRoomService::preloadOwnerRoom(QString roomId)
{
    auto self = shared_from_this();
    if (m_nextSeq.contains(roomId))
        co_return;
    const std::optional<Room> room = co_await m_db->getRoom(roomId);
    if (!room || room->ownerPeerId != m_localPeerId)
        co_return;
    const qint64 highest = co_await m_db->getLatestMessageSeq(roomId);
    // Another preload may have finished meanwhile; a second set would move the counter back.
    if (!m_nextSeq.contains(roomId))
        m_nextSeq.insert(roomId, std::max(room->latestSeq, highest) + 1);
}

qint64 GroupRoomService::nextSeq(const QString &roomId) const
{
    const auto it = m_nextSeq.find(roomId);
    if (it == m_nextSeq.end())
        throw StateError(notLoadedText(roomId));
    return *it;
}

qint64 GroupRoomService::allocSeq(const QString &roomId)
{
    const qint64 seq = nextSeq(roomId);
    m_nextSeq[roomId] = seq + 1;
    return seq;
}

RoomEventDto GroupRoomService::makeEvent(const Room &room, qint64 seq, RoomEventType type, Json payload) const
{
    return RoomEventDto{newUuid(), room.roomId, m_localPeerId, room.ownerEpoch, seq, type, std::move(payload)};
}

QCoro::Task<void> GroupRoomService::announce(Room room, RoomEventType type, Json payload)
{
    auto self = shared_from_this();
    co_await preloadOwnerRoom(room.roomId);
    const qint64 seq = allocSeq(room.roomId);
    co_await m_db->updateRoomLatestSeq(room.roomId, seq);
    broadcast(room.roomId, makeEvent(room, seq, type, std::move(payload)));
}

QCoro::Task<Room> GroupRoomService::requireMember(QString roomId, QString peerId)
{
    auto self = shared_from_this();
    const std::optional<Room> room = co_await m_db->getRoom(roomId);
    if (!room)
        throw StateError(roomNotFoundText(roomId));
    const std::optional<RoomMember> member = co_await m_db->getMember(roomId, peerId);
    if (!member || member->memberStatus == MemberStatus::Removed)
        throw StateError(notMemberText());
    co_return *room;
}

RoomDto group_room_detail::roomToDto(const Room &room)
{
    return RoomDto{room.roomId, room.name, room.ownerPeerId, room.ownerEpoch, room.createdAt, room.latestSeq};
}

bool group_room_detail::isActiveOwnedRoom(const Room &room, const QString &localPeerId)
{
    return room.ownerPeerId == localPeerId && room.localRole == LocalRole::Owner && room.status == RoomStatus::Active;
}

// --- messages ---

QCoro::Task<std::optional<RoomEventDto>> GroupRoomService::commitMessage(RoomMessageDto message)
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

QCoro::Task<void> GroupRoomService::commitQueued(QString roomId)
{
    auto self = shared_from_this();
    QList<std::shared_ptr<PendingCommit>> batch;
    try {
        auto guard = co_await m_roomLocks.lock(roomId);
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
        auto committing = m_db->commitPostedMessages(roomId, firstSeq, std::move(rows));
        const PostedCommitResult result = co_await std::move(committing);
        using Outcome = PostedCommitResult::Outcome;
        // The numbers are taken before anything else can fail: what the store holds is final.
        for (const PostedCommitResult::Item &item : result.items) {
            if (item.outcome == Outcome::Committed)
                m_nextSeq[roomId] = item.roomSeq + 1;
        }
        for (qsizetype i = 0; i < batch.size(); ++i) {
            PendingCommit &pending = *batch[i];
            const PostedCommitResult::Item &item = result.items[i];
            switch (item.outcome) {
            case Outcome::Committed: {
                const RoomEventDto event =
                    makeEvent(*result.room, item.roomSeq, RoomEventType::messageCreated, pending.message.toJson());
                broadcast(roomId, event);
                pending.done.complete(event);
                break;
            }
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

QCoro::Task<std::optional<RoomEventDto>> GroupRoomService::commitLocalMessage(RoomMessageDto message)
{
    return commitMessage(std::move(message));
}

QCoro::Task<void> GroupRoomService::handlePostMessage(HttpRequest &request)
{
    auto self = shared_from_this();
    const QString roomId = pathParam(request, u"roomId"_s);
    auto work = postMessage(request, roomId);
    auto answering = answer(request, std::move(work), StateErrors::memberOrNotFound, u"Post message to "_s + roomId + u" failed"_s,
                            Reply::message(400, u"Invalid request"_s));
    co_await std::move(answering);
}

QCoro::Task<GroupRoomService::Reply> GroupRoomService::postMessage(HttpRequest &request, QString roomId)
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

// --- rooms ---

QCoro::Task<Room> GroupRoomService::createRoomLocal(QString name)
{
    auto self = shared_from_this();
    const QString roomId = newUuid();
    const qint64 now = nowMs();
    auto room = RoomsCompanion::insert(roomId, m_localPeerId, now, LocalRole::Owner);
    room.name = name;
    room.ownerEpoch = qint64(1);
    room.latestSeq = qint64(0);
    room.status = RoomStatus::Active;
    co_await m_db->upsertRoom(std::move(room));
    auto owner = RoomMembersCompanion::insert(roomId, m_localPeerId, MemberRole::Owner, now);
    owner.alias = m_localAlias;
    owner.memberStatus = MemberStatus::Online;
    co_await m_db->upsertMember(std::move(owner));
    m_nextSeq.insert(roomId, 1);
    roomLog().info(u"Created room "_s + roomId + u" ("_s + name + u") as owner"_s);
    const std::optional<Room> stored = co_await m_db->getRoom(roomId);
    if (!stored)
        throw StateError(u"Room "_s + roomId + u" not found"_s);
    co_return *stored;
}

QCoro::Task<Room> GroupRoomService::resolveDefaultRoom()
{
    auto self = shared_from_this();
    const std::optional<Room> earliest = co_await m_db->getEarliestOwnedActiveRoom(m_localPeerId);
    if (earliest) {
        co_await preloadOwnerRoom(earliest->roomId);
        co_return *earliest;
    }
    co_return co_await createRoomLocal(u"共享群"_s);
}

QCoro::Task<Room> GroupRoomService::getOrCreateDefaultRoom()
{
    auto self = shared_from_this();
    if (m_defaultRoom) {
        const SharedFuture<Room> running = *m_defaultRoom;
        co_return co_await running;
    }
    Completer<Room> done;
    const SharedFuture<Room> result = done.future();
    m_defaultRoom = result;
    try {
        done.complete(co_await resolveDefaultRoom());
    } catch (...) {
        done.completeError(std::current_exception());
    }
    m_defaultRoom.reset();
    co_return co_await result;
}

QCoro::Task<void> GroupRoomService::handleCapabilities(HttpRequest &request)
{
    auto self = shared_from_this();
    const Json capabilities = CapabilitiesDto{1, true}.toJson();
    co_await request.respondJson(200, capabilities);
}

QCoro::Task<void> GroupRoomService::handleCreateRoom(HttpRequest &request)
{
    auto self = shared_from_this();
    auto work = createRoom(request);
    auto answering = answer(request, std::move(work), StateErrors::asFailure, u"Create room failed"_s,
                            Reply::message(400, u"Invalid request"_s));
    co_await std::move(answering);
}

QCoro::Task<GroupRoomService::Reply> GroupRoomService::createRoom(HttpRequest &request)
{
    auto self = shared_from_this();
    const Json body = co_await readObject(request, u"CreateRoomDto"_s);
    const CreateRoomDto dto = CreateRoomDto::fromJson(body);
    checkCaller(request, dto.ownerPeerId);
    const Room room = co_await createRoomLocal(dto.name);
    auto requester = RoomMembersCompanion::insert(room.roomId, dto.ownerPeerId, MemberRole::Member, nowMs());
    requester.alias = dto.ownerAlias;
    requester.memberStatus = MemberStatus::Online;
    co_await m_db->upsertMember(std::move(requester));
    co_return Reply{200, roomToDto(room).toJson()};
}

QCoro::Task<void> GroupRoomService::handleListRooms(HttpRequest &request)
{
    auto self = shared_from_this();
    auto work = listRooms();
    auto answering = answer(request, std::move(work), StateErrors::asFailure, u"List rooms failed"_s,
                            Reply::message(500, u"Could not list rooms"_s));
    co_await std::move(answering);
}

QCoro::Task<GroupRoomService::Reply> GroupRoomService::listRooms()
{
    auto self = shared_from_this();
    const QList<Room> rooms = co_await m_db->getOwnedActiveRooms(m_localPeerId);
    Json list = Json::array();
    for (const Room &room : rooms)
        list.push_back(roomToDto(room).toJson());
    co_return Reply{200, std::move(list)};
}

QCoro::Task<void> GroupRoomService::handleGetDefaultRoom(HttpRequest &request)
{
    auto self = shared_from_this();
    auto work = defaultRoom();
    auto answering = answer(request, std::move(work), StateErrors::asFailure, u"Resolve default room failed"_s,
                            Reply::message(500, u"Could not resolve default room"_s));
    co_await std::move(answering);
}

QCoro::Task<GroupRoomService::Reply> GroupRoomService::defaultRoom()
{
    auto self = shared_from_this();
    const Room room = co_await getOrCreateDefaultRoom();
    co_return Reply{200, roomToDto(room).toJson()};
}

// --- routes ---

void installRoomRoutes(SimpleServerRouteBuilder &routes, std::shared_ptr<GroupRoomService> service)
{
    using Handler = QCoro::Task<void> (GroupRoomService::*)(HttpRequest &);
    const auto bind = [service](Handler handler) {
        return [service, handler](HttpRequest &request) { return ((*service).*handler)(request); };
    };
    const QString root = u"/api/kelmarin/v1"_s;
    const QString room = root + u"/rooms/{roomId}"_s;
    routes.get(root + u"/capabilities"_s, bind(&GroupRoomService::handleCapabilities));
    routes.post(root + u"/rooms"_s, bind(&GroupRoomService::handleCreateRoom));
    routes.get(root + u"/rooms"_s, bind(&GroupRoomService::handleListRooms));
    routes.post(root + u"/default-room"_s, bind(&GroupRoomService::handleGetDefaultRoom));
    routes.post(room + u"/join"_s, bind(&GroupRoomService::handleJoinRoom));
    routes.post(room + u"/messages"_s, bind(&GroupRoomService::handlePostMessage));
    routes.post(room + u"/attachments/prepare"_s, bind(&GroupRoomService::handlePrepareAttachments));
    routes.post(room + u"/attachments/upload"_s, bind(&GroupRoomService::handleUploadAttachment));
    routes.get(room + u"/attachments/{attachmentId}"_s, bind(&GroupRoomService::handleDownloadAttachment));
    routes.get(room + u"/events"_s, bind(&GroupRoomService::handleGetEvents));
    routes.post(room + u"/leave"_s, bind(&GroupRoomService::handleLeaveRoom));
    routes.put(room + u"/members/profile"_s, bind(&GroupRoomService::handleUpdateMemberProfile));
    routes.get(room + u"/members"_s, bind(&GroupRoomService::handleGetMembers));
    routes.addWebSocketRoute(root + u"/events"_s, bind(&GroupRoomService::handleWebSocketUpgrade));
}

} // namespace varnesk
