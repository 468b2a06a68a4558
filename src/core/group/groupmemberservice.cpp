/*
 * Builds the parts of the member side over one shared context and passes callers' requests on to
 * them; apart from three small checks on endpoints and attachments, the room logic sits in the
 * parts. A request moves its arguments into a part's coroutine and awaits it, and the part's
 * result or exception comes back the same way. Progress travels in the other direction, from the
 * signals of the sending and download parts to the service's own. Disposal is one flag in the
 * shared context, so a part that holds the context can see it.
 */
#include "core/group/groupmemberservice.h"

#include "core/group/groupmemberconnections.h"
#include "core/group/groupmembercontext.h"
#include "core/group/groupmemberdownloads.h"
#include "core/group/groupmemberjoin.h"
#include "core/group/groupmembersending.h"

using namespace Qt::StringLiterals;

namespace varnesk {

MessageSourceFileMissingError::MessageSourceFileMissingError()
    : VarneskException(u"The file of this message is no longer on this device"_s)
{
}

bool sameEndpoint(const Device &a, const Device &b)
{
    // The scheme counts too: an owner that keeps its address and port but goes from HTTP to HTTPS
    // is at a new endpoint.
    return a.ip == b.ip && a.port == b.port && a.https == b.https;
}

bool shouldAutoDownloadAttachment(const QString &, qint64 size)
{
    // The limit is inclusive: 157,286,400 bytes (150 MiB) is still fetched, one byte more is not.
    // The file name plays no part; it is in the signature because this function is the default
    // autoDownloadPolicy.
    return size <= autoDownloadLimitBytes;
}

bool isValidAttachment(const RoomAttachmentDto &attachment)
{
    // An empty file is valid, a negative size is not. The length is settled here, so the loop
    // below has only the characters to check.
    if (attachment.size < 0 || attachment.sha256.size() != 64)
        return false;
    for (const QChar c : attachment.sha256) {
        // Plain ASCII ranges, because QChar's own digit test also accepts digits of other scripts.
        // Upper-case digits pass as well.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

std::shared_ptr<GroupMemberService> GroupMemberService::create(GroupMemberServiceConfig config)
{
    // std::make_shared cannot reach the private constructor, hence the plain new. The shared
    // pointer has to own the object before any coroutine below runs, as shared_from_this() throws
    // without an owner.
    return std::shared_ptr<GroupMemberService>(new GroupMemberService(std::move(config)));
}

// Members are initialised in the order the class declares them, which has to stay context,
// downloads, connections, sending, join: the connections take the downloads, and sending and join
// take the connections.
GroupMemberService::GroupMemberService(GroupMemberServiceConfig config)
    : m_context(std::make_shared<GroupMemberContext>(std::move(config)))
    , m_downloads(std::make_shared<GroupMemberDownloads>(m_context))
    , m_connections(std::make_shared<GroupMemberConnections>(m_context, m_downloads))
    , m_sending(std::make_shared<GroupMemberSending>(m_context, m_connections))
    , m_join(std::make_shared<GroupMemberJoin>(m_context, m_connections))
{
    // With the service as receiver, Qt drops these connections when it is destroyed, so a part
    // that outlives it has nothing left to call.
    connect(m_sending.get(), &GroupMemberSending::uploadProgress, this, &GroupMemberService::uploadProgress);
    connect(m_downloads.get(), &GroupMemberDownloads::downloadProgress, this, &GroupMemberService::downloadProgress);
}

GroupMemberService::~GroupMemberService()
{
    // Covers a caller that lets go of the service without disposing of it; after an explicit
    // dispose() this does nothing.
    dispose();
}

void GroupMemberService::dispose()
{
    if (m_context->disposed)
        return;
    // Set before the connections are torn down, so whatever their teardown sets off already finds
    // the context disposed.
    m_context->disposed = true;
    m_connections->dispose();
}

bool GroupMemberService::disposed() const
{
    return m_context->disposed;
}

// Each call keeps the service alive until its part is done, as work started through it may
// still reach the service's signals.

QCoro::Task<void> GroupMemberService::restoreConnections()
{
    // The local lives in the coroutine's frame, so the service stays alive across the suspension
    // even if its last outside owner lets go.
    const auto self = shared_from_this();
    auto restoring = m_connections->restoreConnections();
    co_await std::move(restoring);
}

QCoro::Task<void> GroupMemberService::refreshOwnerEndpoints(QList<Device> devices)
{
    const auto self = shared_from_this();
    auto refreshing = m_connections->refreshOwnerEndpoints(std::move(devices));
    co_await std::move(refreshing);
}

QCoro::Task<void> GroupMemberService::connectToOwner(Device owner, QString roomId)
{
    // The arguments came by value and are moved on, since a reference to the caller's data could
    // dangle once the coroutine suspends.
    const auto self = shared_from_this();
    auto connecting = m_connections->connectToOwner(std::move(owner), std::move(roomId));
    co_await std::move(connecting);
}

QCoro::Task<void> GroupMemberService::syncHistory(Device owner, QString roomId)
{
    const auto self = shared_from_this();
    auto syncing = m_connections->syncHistory(std::move(owner), std::move(roomId));
    co_await std::move(syncing);
}

bool GroupMemberService::hasActiveOwnerConnection(const QString &ownerPeerId) const
{
    // Answers at once from the connections' present state, without suspending.
    return m_connections->hasActiveOwnerConnection(ownerPeerId);
}

QCoro::Task<void> GroupMemberService::sendText(QString roomId, QString text, std::optional<Device> owner)
{
    const auto self = shared_from_this();
    auto sending = m_sending->sendText(std::move(roomId), std::move(text), std::move(owner));
    co_await std::move(sending);
}

QCoro::Task<void> GroupMemberService::sendFiles(QStringList files, QString roomId, std::optional<Device> owner)
{
    const auto self = shared_from_this();
    auto sending = m_sending->sendFiles(std::move(files), std::move(roomId), std::move(owner));
    co_await std::move(sending);
}

QCoro::Task<void> GroupMemberService::resendMessage(QString messageId, QString roomId, std::optional<Device> owner)
{
    const auto self = shared_from_this();
    auto sending = m_sending->resendMessage(std::move(messageId), std::move(roomId), std::move(owner));
    co_await std::move(sending);
}

QCoro::Task<void> GroupMemberService::downloadAttachment(QString attachmentId, QString roomId)
{
    const auto self = shared_from_this();
    auto downloading = m_downloads->downloadAttachment(std::move(attachmentId), std::move(roomId));
    co_await std::move(downloading);
}

QCoro::Task<Device> GroupMemberService::resolveOwnerEndpoint(QString endpoint, QList<Device> knownDevices)
{
    // Not a coroutine: the join part's task goes straight to the caller, who awaits it.
    return m_join->resolveOwnerEndpoint(std::move(endpoint), std::move(knownDevices));
}

QCoro::Task<QList<RoomDto>> GroupMemberService::listJoinableRooms(Device owner)
{
    const auto self = shared_from_this();
    auto listing = m_join->listJoinableRooms(std::move(owner));
    co_return co_await std::move(listing);
}

QCoro::Task<QString> GroupMemberService::joinRoom(Device owner, std::optional<QString> roomId)
{
    const auto self = shared_from_this();
    auto joining = m_join->joinRoom(std::move(owner), std::move(roomId));
    co_return co_await std::move(joining);
}

QCoro::Task<void> GroupMemberService::leaveRoom(QString roomId)
{
    const auto self = shared_from_this();
    auto leaving = m_join->leaveRoom(std::move(roomId));
    co_await std::move(leaving);
}

QCoro::Task<void> GroupMemberService::refreshRoom(QString roomId)
{
    const auto self = shared_from_this();
    auto refreshing = m_join->refreshRoom(std::move(roomId));
    co_await std::move(refreshing);
}

QCoro::Task<void> GroupMemberService::updateLocalAlias(QString alias)
{
    const auto self = shared_from_this();
    auto updating = m_join->updateLocalAlias(std::move(alias));
    co_await std::move(updating);
}

std::optional<Device> GroupMemberService::ownerForRoom(const QString &roomId) const
{
    return m_context->ownerForRoom(roomId);
}

QString GroupMemberService::downloadFolder(const QString &roomId) const
{
    return m_downloads->downloadFolder(roomId);
}

} // namespace varnesk
