/*
 * Fetches attachments from a room's owner and records the result in the attachment's database row.
 * An explicit request and the resuming of pending rows both go through schedule(), which registers
 * a future under room and attachment id and starts a detached coroutine that makes the attempts.
 * Callers that wait share that future. It completes after a failure too, so the outcome has to be
 * read from the row and not from the wait.
 */
#include "core/group/groupmemberdownloads.h"

#include "core/filesaver.h"
#include "core/group/groupmembercontext.h"
#include "core/group/memberlog.h"
#include "framework/async/detached.h"
#include "framework/logger.h"
#include "models/group/dto/uuidform.h"

#include <QDir>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    return memberLog();
}

RoomAttachmentDto toDto(const RoomAttachment &row)
{
    RoomAttachmentDto dto;
    dto.attachmentId = row.attachmentId;
    dto.fileName = row.fileName;
    dto.mime = row.mime;
    dto.size = row.size;
    dto.sha256 = row.sha256;
    dto.durationMs = row.durationMs;
    return dto;
}

} // namespace

GroupMemberDownloads::GroupMemberDownloads(std::shared_ptr<GroupMemberContext> context)
    : m_context(std::move(context))
{
}

QString GroupMemberDownloads::downloadFolder(const QString &roomId) const
{
    return QDir(m_context->config.documentsFolder).filePath(u"Varnesk/"_s + roomId);
}

QCoro::Task<void> GroupMemberDownloads::downloadAttachment(QString attachmentId, QString roomId)
{
    // Holds the object alive across the suspensions below, since the caller may drop its reference
    // while this coroutine waits.
    const auto self = shared_from_this();
    const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
    if (!room || room->localRole != LocalRole::Member)
        co_return;
    const std::optional<RoomAttachment> row = co_await m_context->db().getAttachment(roomId, attachmentId);
    // A row with a local path is already stored, so there is nothing to fetch.
    if (!row || row->localPath)
        co_return;
    const std::optional<Device> owner = m_context->ownerForRoom(roomId);
    if (!owner)
        throw StateError(u"Room owner for "_s + roomId + u" is offline or unknown"_s);
    const RoomAttachmentDto attachment = toDto(*row);
    // Checked here so that a direct caller gets an exception; runDownload() repeats the check for
    // scheduled downloads and marks the row failed instead.
    if (!isValidAttachment(attachment) || !isUuidForm(roomId) || !isUuidForm(attachmentId))
        throw FormatException(u"Invalid attachment"_s);
    schedule(*owner, roomId, attachment);
    // Finds the download just started or one that was already running. If it ended before
    // schedule() returned, its key is gone and there is nothing to wait for.
    const auto running = m_inFlight.constFind(roomId + u'/' + attachmentId);
    if (running == m_inFlight.constEnd())
        co_return;
    // Copied out of the hash, because the entry is removed before the future completes and the
    // iterator would not survive that.
    const SharedFuture<void> download = *running;
    co_await download;
}

void GroupMemberDownloads::schedule(const Device &owner, const QString &roomId, const RoomAttachmentDto &attachment)
{
    const QString key = roomId + u'/' + attachment.attachmentId;
    if (m_inFlight.contains(key))
        return;
    Completer<void> done;
    // Registered before the coroutine starts, so a second request for the same key sees it at
    // once.
    m_inFlight.insert(key, done.future());
    // Everything the coroutine needs is passed as a parameter and so kept in its frame. Captures
    // would live in the lambda object, which is gone once schedule() returns.
    auto run = [](std::shared_ptr<GroupMemberDownloads> self, QString key, Completer<void> done, Device owner,
                  QString roomId, RoomAttachmentDto attachment) -> QCoro::Task<void> {
        try {
            co_await self->runDownload(owner, roomId, attachment);
        } catch (const std::exception &error) {
            log().warning(u"Download attachment "_s + key + u" failed"_s, error);
        }
        // Removed before completing, so a waiter that resumes can schedule the same attachment
        // again.
        self->m_inFlight.remove(key);
        done.complete();
    };
    detached(run(shared_from_this(), key, done, owner, roomId, attachment), log());
}

QCoro::Task<void> GroupMemberDownloads::runDownload(Device owner, QString roomId, RoomAttachmentDto attachment)
{
    const auto self = shared_from_this();
    const QString attachmentId = attachment.attachmentId;
    // Ids from the owner become a folder and a URL: only the UUID form may.
    if (!isValidAttachment(attachment) || !isUuidForm(roomId) || !isUuidForm(attachmentId)) {
        log().warning(u"Download attachment "_s + roomId + u'/' + attachmentId + u" failed"_s,
                      u"Invalid attachment"_s);
        co_await m_context->db().updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Failed);
        co_return;
    }
    std::exception_ptr last;
    // Makes up to five attempts. The shift doubles the argument of the delay: attempts 2, 3, 4 and
    // 5 are preceded by delay(1), delay(2), delay(4) and delay(8).
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (attempt > 1)
            co_await QCoro::sleepFor(m_context->config.delay(1 << (attempt - 2)));
        // Asked again before each attempt, since the room may have been left during the wait or
        // the previous transfer. The row's state is then left as it is.
        if (!(co_await m_context->isActiveMemberRoom(roomId)))
            co_return;
        try {
            HttpStreamedResponse response =
                co_await m_context->http().downloadAttachment(attachmentId, m_context->config.localPeerId, roomId, owner);
            const std::weak_ptr<GroupMemberDownloads> weak = self;
            const qint64 total = attachment.size;
            auto saving = saveFile(downloadFolder(roomId), attachment.fileName, attachment.size, attachment.sha256,
                                   std::move(response.body), [weak, roomId, attachmentId, total](qint64 received) {
                                       const auto downloads = weak.lock();
                                       if (downloads && !downloads->m_context->disposed)
                                           Q_EMIT downloads->downloadProgress(
                                               AttachmentDownloadProgress{roomId, attachmentId, received, total});
                                   });
            const QString path = co_await std::move(saving);
            const std::optional<QString> localPath = path;
            // Still inside the try, so a failed database write also counts as a failed attempt.
            co_await m_context->db().updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Ready, localPath);
            co_return;
        } catch (...) {
            last = std::current_exception();
        }
    }
    log().warning(u"Download attachment "_s + roomId + u'/' + attachmentId + u" failed"_s, last);
    co_await m_context->db().updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Failed);
}

QCoro::Task<void> GroupMemberDownloads::resumePending(Device owner, QString roomId)
{
    const auto self = shared_from_this();
    if (!(co_await m_context->isActiveMemberRoom(roomId)))
        co_return;
    const QList<RoomAttachment> rows = co_await m_context->db().getAttachmentsForRoom(roomId);
    for (const RoomAttachment &row : rows) {
        // Selection goes by the missing path and not by the transfer state, so rows marked failed
        // earlier get another chance here.
        if (row.localPath)
            continue;
        const RoomAttachmentDto attachment = toDto(row);
        if (isValidAttachment(attachment) && m_context->config.autoDownloadPolicy(row.fileName, row.size))
            schedule(owner, roomId, attachment);
    }
}

} // namespace varnesk
