#pragma once

#include "core/group/attachmentprogress.h"
#include "db/roomrows.h"
#include "framework/async/completer.h"
#include "framework/async/keyedlock.h"
#include "framework/async/serialqueue.h"
#include "framework/chunksource.h"
#include "framework/http/router.h"
#include "models/group/dto/prepareroomattachmentsdto.h"
#include "models/group/dto/roomdto.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommemberdto.h"
#include "models/group/dto/roommessagedto.h"
#include "models/group/state/roomjoinrequeststate.h"

#include <QHash>
#include <QTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace varnesk {

class AppDatabase;
class GroupRoomAttachments;
class GroupRoomCatalog;
class GroupRoomMembership;
class GroupRoomMessages;
class GroupRoomSessions;
class ServerWebSocket;
struct GroupRoomContext;
struct GroupRoomReply;

// Asks this device's user to approve a join; gives the decision at the latest after the limit.
using JoinApproval = std::function<QCoro::Task<RoomJoinDecision>(RoomJoinRequestState, std::chrono::milliseconds)>;

struct GroupRoomLimits
{
    std::chrono::milliseconds joinApproval{90'000};
    // How long a leave or removal waits for the member's socket to close before aborting it.
    std::chrono::milliseconds socketClose{5'000};
    // An events socket that holds no session is closed once it has gone this long without one:
    // only a session makes it worth its memory and descriptor.
    std::chrono::milliseconds sessionlessSocket{30'000};
    // Events sockets without a session that one address may hold; a newer one closes the oldest.
    // Twice what one address may have opening on the HTTP server, so that several members on one
    // host opening at once still subscribe before their turn comes.
    int sessionlessSocketsPerAddress = 64;
    bool operator==(const GroupRoomLimits &) const = default;
};

// The owner side of the rooms this device owns (owner peer id = localPeerId): it answers the
// room API, numbers every change of a room under that room's first-in-first-out lock, records it
// in the store and pushes it to the members' event sockets. Its parts do the work over one shared
// context: the room catalog, membership, messages, attachments and event sessions.
//
// Held in a shared_ptr: every coroutine keeps its part alive while it runs. dispose() does not
// destroy it; a disposed service closes its event sockets so members reconnect to its successor.
class GroupRoomService : public QObject, public std::enable_shared_from_this<GroupRoomService>
{
    Q_OBJECT

public:
    using Limits = GroupRoomLimits;

    GroupRoomService(std::shared_ptr<AppDatabase> db, QString localAlias, QString localPeerId,
                     JoinApproval requestJoinApproval, Limits limits = {});
    ~GroupRoomService() override;

    const QString &localPeerId() const;
    AppDatabase &db() const;

    // --- this device's own use ---
    QCoro::Task<Room> createRoomLocal(QString name);
    // Loads the room's counter once; nothing for a room not stored or owned elsewhere.
    QCoro::Task<void> preloadOwnerRoom(QString roomId);
    QCoro::Task<Room> getOrCreateDefaultRoom();
    QCoro::Task<std::optional<RoomEventDto>> commitLocalMessage(RoomMessageDto message);
    // Copies this device's files (attachment id -> path) into the room's cache, stores them ready
    // and commits the message; progress gets (attachment id, bytes copied).
    QCoro::Task<std::optional<RoomEventDto>> commitLocalFiles(QHash<QString, QString> files, RoomMessageDto message,
                                                              std::function<void(QString, qint64)> progress);
    // Removes the part files of uploads cut short in an earlier run (their tokens are gone, so
    // nothing can finish them) and those of members' downloads an ended run left; those of
    // transfers running here stay. Run once at start.
    QCoro::Task<void> removeLeftoverPartFiles();
    QCoro::Task<void> updateOwnerProfile(QString alias);
    QCoro::Task<void> removeMemberLocal(QString peerId, QString roomId);
    void dispose();

    // --- route handlers: each answers its request and completes when the answer is closed ---
    QCoro::Task<void> handleCapabilities(HttpRequest &request);
    QCoro::Task<void> handleCreateRoom(HttpRequest &request);
    QCoro::Task<void> handleListRooms(HttpRequest &request);
    QCoro::Task<void> handleGetDefaultRoom(HttpRequest &request);
    QCoro::Task<void> handleJoinRoom(HttpRequest &request);
    QCoro::Task<void> handlePostMessage(HttpRequest &request);
    QCoro::Task<void> handlePrepareAttachments(HttpRequest &request);
    QCoro::Task<void> handleUploadAttachment(HttpRequest &request);
    QCoro::Task<void> handleDownloadAttachment(HttpRequest &request);
    QCoro::Task<void> handleLeaveRoom(HttpRequest &request);
    QCoro::Task<void> handleUpdateMemberProfile(HttpRequest &request);
    QCoro::Task<void> handleGetMembers(HttpRequest &request);
    QCoro::Task<void> handleGetEvents(HttpRequest &request);
    // Takes the upgraded socket and returns at once; the socket runs on in the service.
    QCoro::Task<void> handleWebSocketUpgrade(HttpRequest &request);

    bool isLiveSubscriber(const QString &peerId, const QString &roomId) const;

Q_SIGNALS:
    // A member's upload arriving here: bytes received of the declared size. The first chunk, then
    // at most every 100 ms, and the last; nothing once disposed.
    void uploadProgress(const varnesk::AttachmentTransferProgress &progress);

private:
    using Reply = GroupRoomReply;
    // How a route answers a state error: as any other failure, or 403 when its text names
    // membership and 404 otherwise.
    enum class StateErrors { asFailure, memberOrNotFound, forbidden };
    // How a route answers what its work throws besides an HttpStatusException: the warning
    // logged reads "{action} failed", the answer is fallback status and message.
    struct Failures
    {
        StateErrors stateErrors;
        QString action;
        int fallbackStatus;
        QString fallbackText;
    };
    // The body the answered routes share: the work's reply; an HttpStatusException gives its
    // status, another failure is answered as failures says.
    static QCoro::Task<void> answer(HttpRequest &request, QCoro::Task<Reply> work, Failures failures);
    // The same for a route on the room of its path: the part's work for that room, and the room
    // named after the action.
    template <typename Part>
    static QCoro::Task<void> answerInRoom(HttpRequest &request, Part &part,
                                          QCoro::Task<Reply> (Part::*work)(HttpRequest &, QString),
                                          Failures failures);

    std::shared_ptr<GroupRoomContext> m_context;
    std::shared_ptr<GroupRoomSessions> m_sessions;
    std::shared_ptr<GroupRoomMessages> m_messages;
    std::shared_ptr<GroupRoomMembership> m_membership;
    std::shared_ptr<GroupRoomAttachments> m_attachments;
    std::shared_ptr<GroupRoomCatalog> m_catalog;
};

// The folder holding the cached attachments of a room.
QString roomCacheFolder(const QString &roomId);
// attachmentId + "_" + the last path component of fileName, the name part shortened (keeping
// its extension) so the whole fits in 255 bytes.
QString cachedAttachmentName(const QString &attachmentId, const QString &fileName);
// The text after the last slash or backslash.
QString lastPathComponent(const QString &fileName);

// Adds the room API after the LAN routes, every route bound to service.
void installRoomRoutes(SimpleServerRouteBuilder &routes, std::shared_ptr<GroupRoomService> service);

// The alias to store for a member given the aliases other members hold: unchanged when free,
// else with the next free number in round brackets.
QString dedupeAlias(const QString &alias, const QStringList &taken);

} // namespace varnesk
