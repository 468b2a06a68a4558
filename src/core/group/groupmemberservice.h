#pragma once

#include "core/group/attachmentprogress.h"
#include "core/group/grouphttpclient.h"
#include "db/appdatabase.h"
#include "framework/async/completer.h"
#include "framework/async/serialqueue.h"
#include "framework/errors.h"
#include "models/device.h"
#include "models/group/dto/roomattachmentdto.h"
#include "models/group/dto/roomdto.h"
#include "models/group/dto/roomeventdto.h"
#include "models/group/dto/roommessagedto.h"
#include "models/persistence/storedsecuritycontext.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace varnesk {

class GroupMemberConnections;
class GroupMemberDownloads;
class GroupMemberJoin;
class GroupMemberSending;
struct GroupMemberContext;

// Raised by a resend whose file is no longer on this device.
class MessageSourceFileMissingError : public VarneskException
{
public:
    MessageSourceFileMissingError();
};

// One file of a file message while it is sent.
struct OutgoingFile
{
    QString attachmentId;
    QString path;
    QString fileName;
    QString mime;
    qint64 size = 0;
    std::optional<QString> sha256;
    std::optional<qint64> durationMs;
};

// The commits of rooms this device owns, served by the room owner's service.
struct OwnRoomCommits
{
    std::function<QCoro::Task<void>(RoomMessageDto message)> commitLocalMessage;
    // Copies the files into the owner's store; progress gets (attachment id, bytes copied).
    std::function<QCoro::Task<void>(QList<OutgoingFile> files, RoomMessageDto message,
                                    std::function<void(QString, qint64)> progress)>
        commitLocalFiles;
};

// Attachments at most this size are fetched without being asked.
inline constexpr qint64 autoDownloadLimitBytes = 157'286'400;
bool shouldAutoDownloadAttachment(const QString &fileName, qint64 size);

// An attachment an owner announced that can be fetched and checked: a size of zero or more and a
// SHA-256 of 64 hexadecimal digits.
bool isValidAttachment(const RoomAttachmentDto &attachment);

// Two owner devices at the same address, port and scheme (alias and fingerprint aside).
bool sameEndpoint(const Device &a, const Device &b);

struct GroupMemberServiceConfig
{
    QPointer<AppDatabase> database;
    std::shared_ptr<GroupHttpClient> httpClient;
    QString localAlias;
    QString localPeerId;
    // Called after failed sends while an owner stays unreachable (a discovery scan).
    std::function<QCoro::Task<void>()> ownerUnreachableHook;
    OwnRoomCommits ownRoomCommits;
    std::optional<StoredSecurityContext> identity;

    // Downloads go to <documentsFolder>/Varnesk/<roomId>.
    QString documentsFolder;
    std::function<bool(const QString &fileName, qint64 size)> autoDownloadPolicy = shouldAutoDownloadAttachment;

    // The real wait for a delay the service names in seconds (reconnects, catch-up and download
    // retries).
    std::function<std::chrono::milliseconds(int seconds)> delay = [](int seconds) {
        return std::chrono::milliseconds(seconds * 1000);
    };
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds unreachableHookInterval{15000};
    // Monotonic time for the hook's spacing and the progress throttle.
    std::function<std::chrono::milliseconds()> clock;
};

// The member side of rooms hosted by other devices: one WebSocket per owner whose events are
// applied in order, catch-up over the owner's REST API, roster reconciliation, reconnects with
// growing delays, following an owner that moves, sending, downloads, join and leave. Each of
// those jobs is a part of its own (GroupMemberConnections, GroupMemberSending,
// GroupMemberDownloads, GroupMemberJoin) over one shared GroupMemberContext; this class holds
// them and is what callers see.
//
// Create it with create(); it and its parts live in shared ownership so that work still running
// after dispose() (downloads, queued events) keeps them alive. Every coroutine checks disposed()
// after each suspension. All of it runs on the one event loop.
class GroupMemberService : public QObject, public std::enable_shared_from_this<GroupMemberService>
{
    Q_OBJECT

public:
    static std::shared_ptr<GroupMemberService> create(GroupMemberServiceConfig config);
    ~GroupMemberService() override;

    void dispose();
    bool disposed() const;

    // Connections and sync
    QCoro::Task<void> restoreConnections();
    QCoro::Task<void> refreshOwnerEndpoints(QList<Device> devices);
    QCoro::Task<void> connectToOwner(Device owner, QString roomId);
    QCoro::Task<void> syncHistory(Device owner, QString roomId);
    bool hasActiveOwnerConnection(const QString &ownerPeerId) const;

    // Sending
    QCoro::Task<void> sendText(QString roomId, QString text, std::optional<Device> owner = std::nullopt);
    QCoro::Task<void> sendFiles(QStringList files, QString roomId, std::optional<Device> owner = std::nullopt);
    QCoro::Task<void> resendMessage(QString messageId, QString roomId, std::optional<Device> owner = std::nullopt);

    // Downloads
    QCoro::Task<void> downloadAttachment(QString attachmentId, QString roomId);

    // Join, leave, endpoints
    QCoro::Task<Device> resolveOwnerEndpoint(QString endpoint, QList<Device> knownDevices);
    QCoro::Task<QList<RoomDto>> listJoinableRooms(Device owner);
    QCoro::Task<QString> joinRoom(Device owner, std::optional<QString> roomId = std::nullopt);
    QCoro::Task<void> leaveRoom(QString roomId);
    QCoro::Task<void> refreshRoom(QString roomId);
    QCoro::Task<void> updateLocalAlias(QString alias);
    std::optional<Device> ownerForRoom(const QString &roomId) const;

    // The folder a room's downloads go to.
    QString downloadFolder(const QString &roomId) const;

Q_SIGNALS:
    void uploadProgress(const varnesk::AttachmentTransferProgress &progress);
    void downloadProgress(const varnesk::AttachmentDownloadProgress &progress);

private:
    explicit GroupMemberService(GroupMemberServiceConfig config);

    std::shared_ptr<GroupMemberContext> m_context;
    std::shared_ptr<GroupMemberDownloads> m_downloads;
    std::shared_ptr<GroupMemberConnections> m_connections;
    std::shared_ptr<GroupMemberSending> m_sending;
    std::shared_ptr<GroupMemberJoin> m_join;
};

} // namespace varnesk
