/*
 * Fronts the room parts with one object and binds them to HTTP and WebSocket routes. Local calls
 * are passed straight on, and their exceptions reach the caller. Most route handlers start a
 * part's coroutine and give its task to answer, which awaits it, turns exceptions into status
 * codes as the handler's Failures say, and sends the reply. Capabilities, downloads, catch-up and
 * the WebSocket upgrade bypass that and respond on their own. All parts share one context, so they
 * see the same store, locks and disposed flag.
 */
#include "core/group/grouproomservice.h"

#include "core/group/grouproomattachments.h"
#include "core/group/grouproomcatalog.h"
#include "core/group/grouproomcontext.h"
#include "core/group/grouproommembership.h"
#include "core/group/grouproommessages.h"
#include "core/group/grouproomsessions.h"
#include "models/group/dto/capabilitiesdto.h"

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

// Members are initialised in the order the class declares them, whatever is written here. The
// context must therefore be declared first, and sessions and messages before the parts that
// receive them; otherwise a part would be given an empty pointer.
GroupRoomService::GroupRoomService(std::shared_ptr<AppDatabase> db, QString localAlias, QString localPeerId,
                                   JoinApproval requestJoinApproval, Limits limits)
    : m_context(std::make_shared<GroupRoomContext>(std::move(db), std::move(localAlias), std::move(localPeerId),
                                                   std::move(requestJoinApproval), limits)),
      m_sessions(std::make_shared<GroupRoomSessions>(m_context)),
      m_messages(std::make_shared<GroupRoomMessages>(m_context, m_sessions)),
      m_membership(std::make_shared<GroupRoomMembership>(m_context, m_messages, m_sessions)),
      m_attachments(std::make_shared<GroupRoomAttachments>(m_context, m_messages)),
      m_catalog(std::make_shared<GroupRoomCatalog>(m_context, m_messages))
{
    // Signal to signal: listeners connect to the service and need not know the attachments part.
    connect(m_attachments.get(), &GroupRoomAttachments::uploadProgress, this, &GroupRoomService::uploadProgress);
}

GroupRoomService::~GroupRoomService() = default;

// The reference points into the shared context, so it must not be kept beyond the service's life
// unless copied.
const QString &GroupRoomService::localPeerId() const
{
    return m_context->localPeerId;
}

AppDatabase &GroupRoomService::db() const
{
    return *m_context->db;
}

void GroupRoomService::dispose()
{
    // Set before the sessions are disposed, so whatever runs during that already sees the flag.
    m_context->disposed = true;
    m_sessions->dispose();
}

// --- this device's own use ---

QCoro::Task<Room> GroupRoomService::createRoomLocal(QString name)
{
    return m_catalog->createRoomLocal(std::move(name));
}

QCoro::Task<void> GroupRoomService::preloadOwnerRoom(QString roomId)
{
    return m_messages->preloadOwnerRoom(std::move(roomId));
}

QCoro::Task<Room> GroupRoomService::getOrCreateDefaultRoom()
{
    return m_catalog->getOrCreateDefaultRoom();
}

// Goes the same way as a posted message, including the room lock, so the caller must not hold it.
// An empty result means the message was committed before; a refused one throws.
QCoro::Task<std::optional<RoomEventDto>> GroupRoomService::commitLocalMessage(RoomMessageDto message)
{
    return m_messages->commitMessage(std::move(message));
}

QCoro::Task<std::optional<RoomEventDto>> GroupRoomService::commitLocalFiles(
    QHash<QString, QString> files, RoomMessageDto message, std::function<void(QString, qint64)> progress)
{
    return m_attachments->commitLocalFiles(std::move(files), std::move(message), std::move(progress));
}

QCoro::Task<void> GroupRoomService::removeLeftoverPartFiles()
{
    return m_attachments->removeLeftoverPartFiles();
}

QCoro::Task<void> GroupRoomService::updateOwnerProfile(QString alias)
{
    return m_membership->updateOwnerProfile(std::move(alias));
}

// Refusals, such as removing the owner, reach the caller as StateError; no status code is involved
// here.
QCoro::Task<void> GroupRoomService::removeMemberLocal(QString peerId, QString roomId)
{
    return m_membership->removeMemberLocal(std::move(peerId), std::move(roomId));
}

bool GroupRoomService::isLiveSubscriber(const QString &peerId, const QString &roomId) const
{
    return m_sessions->isLiveSubscriber(peerId, roomId);
}

// --- route handlers ---

QCoro::Task<void> GroupRoomService::answer(HttpRequest &request, QCoro::Task<Reply> work, Failures failures)
{
    Reply reply;
    try {
        reply = co_await std::move(work);
    } catch (const HttpStatusException &e) {
        // The work chose this status itself, so it is passed on unchanged and not logged.
        reply = Reply::message(e.status(), e.message());
    } catch (const StateError &e) {
        if (failures.stateErrors == StateErrors::memberOrNotFound) {
            // The status hangs on the wording: a text containing "member" in lower case gives 403,
            // any other 404. Rewording such an error can change what clients receive.
            reply = Reply::message(e.message().contains(u"member"_s) ? 403 : 404, e.message());
        } else if (failures.stateErrors == StateErrors::forbidden) {
            reply = Reply::message(403, e.message());
        } else {
            // The error's own text goes only to the log; the client gets the fixed fallback.
            roomLog().warning(failures.action + u" failed"_s, e);
            reply = Reply::message(failures.fallbackStatus, failures.fallbackText);
        }
    } catch (const std::exception &e) {
        roomLog().warning(failures.action + u" failed"_s, e);
        reply = Reply::message(failures.fallbackStatus, failures.fallbackText);
    }
    // Sent after the handlers, as co_await cannot stand inside a catch block. An exception from
    // sending itself is therefore not turned into a second reply.
    co_await respond(request, std::move(reply));
}

// The template is defined ahead of its uses and can only be instantiated where this definition is
// visible. It is not a coroutine, so roomId is gone once it returns; work takes its QString by
// value and keeps its own copy.
template <typename Part>
QCoro::Task<void> GroupRoomService::answerInRoom(HttpRequest &request, Part &part,
                                                 QCoro::Task<Reply> (Part::*work)(HttpRequest &, QString),
                                                 Failures failures)
{
    const QString roomId = pathParam(request, u"roomId"_s);
    // Completes the log text: "Join room" with room "r1" is logged as "Join room r1 failed". An
    // empty id is not refused here; the part answers that with its own 400.
    failures.action += u' ' + roomId;
    return answer(request, (part.*work)(request, roomId), std::move(failures));
}

QCoro::Task<void> GroupRoomService::handleCapabilities(HttpRequest &request)
{
    auto self = shared_from_this();
    const Json capabilities = CapabilitiesDto{1, true}.toJson();
    co_await request.respondJson(200, capabilities);
}

QCoro::Task<void> GroupRoomService::handleCreateRoom(HttpRequest &request)
{
    return answer(request, m_catalog->createRoom(request),
                  {StateErrors::asFailure, u"Create room"_s, 400, u"Invalid request"_s});
}

// Nothing of the request goes into this work, so a failure cannot be the client's doing and is
// answered with 500.
QCoro::Task<void> GroupRoomService::handleListRooms(HttpRequest &request)
{
    return answer(request, m_catalog->listRooms(),
                  {StateErrors::asFailure, u"List rooms"_s, 500, u"Could not list rooms"_s});
}

QCoro::Task<void> GroupRoomService::handleGetDefaultRoom(HttpRequest &request)
{
    return answer(request, m_catalog->defaultRoom(),
                  {StateErrors::asFailure, u"Resolve default room"_s, 500, u"Could not resolve default room"_s});
}

QCoro::Task<void> GroupRoomService::handleJoinRoom(HttpRequest &request)
{
    return answerInRoom(request, *m_membership, &GroupRoomMembership::joinRoom,
                        {StateErrors::asFailure, u"Join room"_s, 400, u"Invalid request"_s});
}

// A sender refused by the store and a room that is not stored both arrive as StateError and are
// told apart by their text. Failures such as a malformed body get the 400.
QCoro::Task<void> GroupRoomService::handlePostMessage(HttpRequest &request)
{
    return answerInRoom(request, *m_messages, &GroupRoomMessages::postMessage,
                        {StateErrors::memberOrNotFound, u"Post message to"_s, 400, u"Invalid request"_s});
}

QCoro::Task<void> GroupRoomService::handlePrepareAttachments(HttpRequest &request)
{
    return answerInRoom(request, *m_attachments, &GroupRoomAttachments::prepareAttachments,
                        {StateErrors::forbidden, u"Prepare attachments for"_s, 400, u"Invalid request"_s});
}

QCoro::Task<void> GroupRoomService::handleUploadAttachment(HttpRequest &request)
{
    return answerInRoom(request, *m_attachments, &GroupRoomAttachments::uploadAttachment,
                        {StateErrors::asFailure, u"Upload attachment"_s, 400, u"Upload failed"_s});
}

QCoro::Task<void> GroupRoomService::handleLeaveRoom(HttpRequest &request)
{
    return answerInRoom(request, *m_membership, &GroupRoomMembership::leaveRoom,
                        {StateErrors::asFailure, u"Leave room"_s, 400, u"Invalid request"_s});
}

// An unknown room, a room not numbered here and a peer without a row all look alike to the client,
// as 400; the log tells them apart.
QCoro::Task<void> GroupRoomService::handleUpdateMemberProfile(HttpRequest &request)
{
    return answerInRoom(request, *m_membership, &GroupRoomMembership::updateMemberProfile,
                        {StateErrors::asFailure, u"Update member profile for"_s, 400, u"Invalid request"_s});
}

// The membership check in getMembers throws StateError, which becomes 403 or 404; other failures,
// such as a failed read, become 500.
QCoro::Task<void> GroupRoomService::handleGetMembers(HttpRequest &request)
{
    return answerInRoom(request, *m_membership, &GroupRoomMembership::getMembers,
                        {StateErrors::memberOrNotFound, u"Get members for"_s, 500, u"Could not list members"_s});
}

QCoro::Task<void> GroupRoomService::handleDownloadAttachment(HttpRequest &request)
{
    return m_attachments->handleDownloadAttachment(request);
}

// Not passed through answer: the body is streamed, and once its head has left, a failure can no
// longer become another status.
QCoro::Task<void> GroupRoomService::handleGetEvents(HttpRequest &request)
{
    return m_membership->handleGetEvents(request);
}

QCoro::Task<void> GroupRoomService::handleWebSocketUpgrade(HttpRequest &request)
{
    return m_sessions->handleWebSocketUpgrade(request);
}

// --- routes ---

void installRoomRoutes(SimpleServerRouteBuilder &routes, std::shared_ptr<GroupRoomService> service)
{
    using Handler = QCoro::Task<void> (GroupRoomService::*)(HttpRequest &);
    // Each handler holds a copy of the shared pointer, so the routes keep the service alive as
    // long as they exist. The inner lambda is no coroutine and only returns the task, so nothing
    // suspended depends on its captures.
    const auto bind = [service](Handler handler) {
        return [service, handler](HttpRequest &request) { return ((*service).*handler)(request); };
    };
    const QString root = u"/api/kelmarin/v1"_s;
    // The placeholder must keep the name "roomId", since answerInRoom and handleGetEvents look it
    // up under that name.
    const QString room = root + u"/rooms/{roomId}"_s;
    routes.get(root + u"/capabilities"_s, bind(&GroupRoomService::handleCapabilities));
    routes.post(root + u"/rooms"_s, bind(&GroupRoomService::handleCreateRoom));
    routes.get(root + u"/rooms"_s, bind(&GroupRoomService::handleListRooms));
    routes.post(root + u"/default-room"_s, bind(&GroupRoomService::handleGetDefaultRoom));
    routes.post(room + u"/join"_s, bind(&GroupRoomService::handleJoinRoom));
    routes.post(room + u"/messages"_s, bind(&GroupRoomService::handlePostMessage));
    routes.post(room + u"/attachments/prepare"_s, bind(&GroupRoomService::handlePrepareAttachments));
    routes.post(room + u"/attachments/upload"_s, bind(&GroupRoomService::handleUploadAttachment));
    // Differs from the two attachment routes above by method as well as path, so a GET for an
    // attachment called "upload" does not reach the upload handler.
    routes.get(room + u"/attachments/{attachmentId}"_s, bind(&GroupRoomService::handleDownloadAttachment));
    routes.get(room + u"/events"_s, bind(&GroupRoomService::handleGetEvents));
    routes.post(room + u"/leave"_s, bind(&GroupRoomService::handleLeaveRoom));
    routes.put(room + u"/members/profile"_s, bind(&GroupRoomService::handleUpdateMemberProfile));
    routes.get(room + u"/members"_s, bind(&GroupRoomService::handleGetMembers));
    // One socket address without a room in its path, unlike the GET route for events, which
    // belongs to a single room.
    routes.addWebSocketRoute(root + u"/events"_s, bind(&GroupRoomService::handleWebSocketUpgrade));
}

} // namespace varnesk
