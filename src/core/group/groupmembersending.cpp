/*
 * Sends texts and files to a room and resends those that failed. A message for another device's
 * room is stored first and posted afterwards, so a failure always has a row to mark and a resend
 * has something to start from. Rooms owned by this device are handed to the configured commit
 * functions instead of HTTP. Texts end in postText() and files in sendFileMessage(), for first
 * sends and resends alike. Both log a delivery failure, mark the message failed and ask the
 * connections object to recover the owner's link.
 */
#include "core/group/groupmembersending.h"

#include "core/group/groupmemberconnections.h"
#include "core/group/groupmembercontext.h"

#include "core/filekinds.h"
#include "core/protocol/filedto.h"
#include "core/security/securitycontext.h"
#include "core/videometadata.h"
#include "core/group/memberlog.h"
#include "framework/logger.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    return memberLog();
}

constexpr qint64 kHashChunk = 1024 * 1024;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Carries either a digest or an error text out of the worker; an empty error means success.
struct HashResult
{
    QString digest;
    QString error;
};

// Runs on a worker; progress is called there with the bytes hashed so far.
QString hashFile(const QString &path, const std::function<void(qint64)> &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VarneskException(u"Could not open "_s + path + u": "_s + file.errorString());
    // The context is owned here so that the exceptions thrown further down release it too.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw VarneskException(u"SHA-256 is not available"_s);
    qint64 done = 0;
    for (;;) {
        const QByteArray chunk = file.read(kHashChunk);
        // read() returns an empty array at the end of the file and on an error alike, and atEnd()
        // tells the two apart. An empty file ends here in the first round, without a progress
        // call.
        if (chunk.isEmpty()) {
            if (!file.atEnd())
                throw VarneskException(u"Could not read "_s + path + u": "_s + file.errorString());
            break;
        }
        EVP_DigestUpdate(context.get(), chunk.constData(), size_t(chunk.size()));
        done += chunk.size();
        // Reports the running total and not the chunk. A file of 2.5 MiB gives 1048576, 2097152
        // and 2621440.
        progress(done);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

RoomAttachmentDto toDto(const OutgoingFile &file)
{
    RoomAttachmentDto dto;
    dto.attachmentId = file.attachmentId;
    dto.fileName = file.fileName;
    dto.mime = file.mime;
    dto.size = file.size;
    dto.sha256 = file.sha256.value_or(QString());
    dto.durationMs = file.durationMs;
    return dto;
}

} // namespace

// The throttle takes its clock through the member m_context, as the parameter has been moved from
// by then. The class must therefore declare m_context before m_uploadThrottle.
GroupMemberSending::GroupMemberSending(std::shared_ptr<GroupMemberContext> context,
                                       std::shared_ptr<GroupMemberConnections> connections)
    : m_context(std::move(context))
    , m_connections(std::move(connections))
    , m_uploadThrottle(m_context->config.clock)
{
}

// --- owner resolution ---

QCoro::Task<std::optional<Device>> GroupMemberSending::resolveOwner(Room room, std::optional<Device> owner)
{
    const auto self = shared_from_this();
    // The owner known to the context decides unless the caller names a device. A named device with
    // the same endpoint is used directly; one that differs is first passed on as a refresh.
    const std::optional<Device> known = m_context->ownerForRoom(room.roomId);
    if (!owner)
        co_return known;
    if (known && sameEndpoint(*known, *owner))
        co_return owner;
    const QList<Device> given{*owner};
    auto refreshing = m_connections->refreshOwnerEndpoints(given);
    co_await std::move(refreshing);
    // Read again, because the refresh may have changed the entry. The caller's device is the
    // fallback when the room still has no known owner.
    co_return m_context->ownerForRoom(room.roomId).value_or(*owner);
}

// --- texts ---

QCoro::Task<void> GroupMemberSending::sendText(QString roomId, QString text, std::optional<Device> owner)
{
    const auto self = shared_from_this();
    // Id and time are fixed before the first suspension, so the time is that of the send and not
    // of a later step.
    const QString messageId = newId();
    const qint64 createdAt = QDateTime::currentMSecsSinceEpoch();
    const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
    if (!room)
        throw StateError(u"Room "_s + roomId + u" not found"_s);
    RoomMessageDto message;
    message.roomId = roomId;
    message.messageId = messageId;
    message.senderPeerId = m_context->config.localPeerId;
    message.clientCreatedAt = createdAt;
    message.kind = RoomMessageKind::text;
    message.text = text;
    // This device owns the room, so there is no one to post to. The message goes to the commit
    // function, and no optimistic row is written here.
    if (sameFingerprint(room->ownerPeerId, m_context->config.localPeerId)) {
        if (!m_context->config.ownRoomCommits.commitLocalMessage)
            throw StateError(u"No room service commits this device's rooms"_s);
        co_await m_context->config.ownRoomCommits.commitLocalMessage(message);
        co_return;
    }
    std::optional<Device> resolved;
    if (owner)
        resolved = co_await resolveOwner(*room, owner);
    // Stored before the post, so that postText() can update the row by its id whatever the
    // outcome.
    co_await m_context->db().insertOptimisticMessage(roomId, messageId, m_context->config.localPeerId, createdAt,
                                                     MessageKind::Text, text);
    // Looked up only after the insert, so an owner that became known during that suspension is
    // still used.
    if (!owner)
        resolved = m_context->ownerForRoom(roomId);
    const QString noOwnerLog = u"Cannot send to "_s + roomId + u": owner device not provided"_s;
    const QString failureLog = u"Send message to "_s + roomId + u" failed"_s;
    co_await postText(message, resolved, noOwnerLog, failureLog);
}

QCoro::Task<void> GroupMemberSending::postText(RoomMessageDto message, std::optional<Device> owner,
                                               QString noOwnerLog, QString failureLog)
{
    const auto self = shared_from_this();
    const QString roomId = message.roomId;
    std::optional<RoomEventDto> event;
    // The exception is kept for later because C++ does not allow co_await inside a catch handler,
    // and the failure path has to write to the database.
    std::exception_ptr failure;
    if (owner) {
        try {
            event = co_await m_context->http().postMessage(message, *owner);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A missing owner and a failed post end the same way. The caller sees no exception; the failed
    // state in the row is what tells the user.
    if (!owner || failure) {
        if (owner)
            log().warning(failureLog, failure);
        else
            log().warning(noOwnerLog);
        co_await m_context->db().updateMessageState(roomId, message.messageId, MessageSendState::Failed);
        m_connections->startRecovery(roomId);
        co_return;
    }
    // The owner's event carries the room number, which is stored with the message and also passed
    // on as the room's latest.
    if (event) {
        co_await m_context->db().updateMessageState(roomId, message.messageId, MessageSendState::Committed, event->roomSeq);
        co_await m_context->db().updateRoomLatestSeq(roomId, event->roomSeq);
        co_return;
    }
    // The owner had the message already: its event carries the number, so catch up first and
    // commit without a number only what is still not committed after that.
    co_await m_connections->syncHistory(*owner, roomId);
    co_await m_context->db().updateMessageState(roomId, message.messageId, MessageSendState::Committed);
}

// --- files ---

QCoro::Task<void> GroupMemberSending::sendFiles(QStringList files, QString roomId, std::optional<Device> owner)
{
    if (files.isEmpty())
        co_return;
    const auto self = shared_from_this();
    const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
    if (!room)
        throw StateError(u"Room "_s + roomId + u" not found"_s);
    const QString messageId = newId();
    const qint64 createdAt = QDateTime::currentMSecsSinceEpoch();
    QList<OutgoingFile> outgoing;
    // Every path is checked before anything is stored, so a missing file throws without leaving a
    // message with only part of its attachments.
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (!info.isFile())
            throw VarneskException(u"Cannot read the length of "_s + path);
        OutgoingFile file;
        file.attachmentId = newId();
        file.path = info.absoluteFilePath();
        file.fileName = info.fileName();
        file.mime = FileDto::lookupMime(file.fileName);
        file.size = info.size();
        outgoing.append(file);
    }
    const QString noText;
    co_await m_context->db().insertOptimisticMessage(roomId, messageId, m_context->config.localPeerId, createdAt,
                                                     MessageKind::Files, noText);
    for (const OutgoingFile &file : outgoing) {
        RoomAttachmentsCompanion row =
            RoomAttachmentsCompanion::insert(roomId, file.attachmentId, messageId, file.fileName, file.size, {});
        row.mime = file.mime;
        row.transferState = AttachmentTransferState::Uploading;
        // Points to the source file itself, which lets a resend read it again. It also makes the
        // row count as stored, so the download side does not fetch this device's own file.
        row.localPath = std::optional<QString>(file.path);
        co_await m_context->db().upsertAttachment(row);
    }
    RoomMessageDto message;
    message.roomId = roomId;
    message.messageId = messageId;
    message.senderPeerId = m_context->config.localPeerId;
    message.clientCreatedAt = createdAt;
    message.kind = RoomMessageKind::files;
    co_await sendFileMessage(*room, outgoing, message, owner, false);
}

QCoro::Task<void> GroupMemberSending::sendFileMessage(Room room, QList<OutgoingFile> files, RoomMessageDto message,
                                                      std::optional<Device> owner, bool resend)
{
    const auto self = shared_from_this();
    const QString roomId = room.roomId;
    std::exception_ptr failure;
    // One try covers everything from hashing to commit, so a failure at any step reaches the same
    // handling below, where co_await is allowed again.
    try {
        for (OutgoingFile &file : files) {
            // Iterates by reference, as duration and digest are filled into the list used further
            // down. Values already present, such as those of a resend, are kept and spare the
            // work.
            if (!file.durationMs && isVideoFile(file.fileName))
                file.durationMs = co_await probeVideoDurationMs(file.path);
            if (!file.sha256) {
                const QString attachmentId = file.attachmentId;
                // Progress covers two passes over the file, so the total is twice its size. For
                // 1000 bytes, 400 hashed report 400 of 2000, and 400 sent later report 1400 of
                // 2000. A resend with a known digest starts in the second half.
                const qint64 total = file.size * 2;
                auto hashing = hashFileWithProgress(file.path, [this, roomId, attachmentId, total](qint64 n) {
                    emitUploadProgress(roomId, attachmentId, n, total);
                });
                file.sha256 = co_await std::move(hashing);
            }
            // Stored before the upload, so a resend after a failed transfer need not hash the file
            // again.
            co_await m_context->db().updateAttachmentSha256(roomId, file.attachmentId, *file.sha256, file.durationMs);
        }
        // Rebuilt after the loop above, because the digests and durations are not complete before
        // it.
        message.attachments.clear();
        for (const OutgoingFile &file : files)
            message.attachments.append(toDto(file));

        if (sameFingerprint(room.ownerPeerId, m_context->config.localPeerId)) {
            // The commit callback names only the attachment, so the sizes needed for the second
            // half of the progress are looked up here.
            QHash<QString, qint64> sizes;
            for (const OutgoingFile &file : files)
                sizes.insert(file.attachmentId, file.size);
            if (!m_context->config.ownRoomCommits.commitLocalFiles)
                throw StateError(u"No room service commits this device's rooms"_s);
            const std::weak_ptr<GroupMemberSending> weak = self;
            auto committing = m_context->config.ownRoomCommits.commitLocalFiles(
                files, message, [weak, roomId, sizes](QString attachmentId, qint64 copied) {
                    if (auto service = weak.lock()) {
                        const qint64 size = sizes.value(attachmentId);
                        service->emitUploadProgress(roomId, attachmentId, size + copied, size * 2);
                    }
                });
            co_await std::move(committing);
            co_return;
        }
        // Resolved after the hashing, which may take long for large files, so that the upload goes
        // to the endpoint known now.
        const std::optional<Device> resolved = co_await resolveOwner(room, owner);
        if (!resolved)
            throw StateError(u"Owner device for "_s + roomId + u" is offline or unknown"_s);
        PrepareRoomAttachmentsDto prepare;
        prepare.roomId = roomId;
        prepare.messageId = message.messageId;
        prepare.senderPeerId = m_context->config.localPeerId;
        prepare.clientCreatedAt = message.clientCreatedAt;
        prepare.text = message.text;
        prepare.attachments = message.attachments;
        const PrepareRoomAttachmentsResponseDto tokens = co_await m_context->http().prepareAttachments(prepare, *resolved);
        std::optional<RoomEventDto> committed;
        for (const OutgoingFile &file : files) {
            const std::optional<QString> token = tokens.tokenFor(file.attachmentId);
            // A missing token gives up the whole message, including files already uploaded in this
            // round.
            if (!token)
                throw StateError(u"Owner omitted an upload token"_s);
            const QString attachmentId = file.attachmentId;
            const qint64 size = file.size;
            auto uploading = m_context->http().uploadAttachment(
                attachmentId, file.path,
                [this, roomId, attachmentId, size](qint64 sent) {
                    emitUploadProgress(roomId, attachmentId, size + sent, size * 2);
                },
                roomId, *resolved, *token);
            const std::optional<RoomEventDto> event = co_await std::move(uploading);
            co_await m_context->db().updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Ready);
            // Keeps the event of whichever upload returned one. With three files where just the
            // last answers with an event, the first two leave this empty. If it is still empty
            // after the loop, the send counts as failed.
            if (event)
                committed = event;
        }
        if (!committed)
            throw StateError(u"Owner did not commit the file message"_s);
        co_await m_context->db().updateMessageState(roomId, message.messageId, MessageSendState::Committed,
                                                    committed->roomSeq);
        co_await m_context->db().updateRoomLatestSeq(roomId, committed->roomSeq);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // The resend flag changes nothing but this log text.
    log().warning(resend ? u"Resend files "_s + message.messageId + u" failed"_s
                         : u"Send files to "_s + roomId + u" failed"_s,
                  failure);
    QStringList ids;
    // Takes in the files that were uploaded before the failure as well, because a resend goes
    // through all of them again.
    for (const OutgoingFile &file : files)
        ids.append(file.attachmentId);
    co_await markFileMessageFailed(roomId, message.messageId, ids);
    m_connections->startRecovery(roomId);
}

QCoro::Task<void> GroupMemberSending::markFileMessageFailed(QString roomId, QString messageId, QStringList attachmentIds)
{
    const auto self = shared_from_this();
    co_await m_context->db().updateMessageState(roomId, messageId, MessageSendState::Failed);
    // A message the owner's event committed meanwhile keeps its attachments as they are.
    const std::optional<RoomMessage> stored = co_await m_context->db().getMessage(roomId, messageId);
    if (stored && stored->sendState == MessageSendState::Committed)
        co_return;
    for (const QString &attachmentId : attachmentIds)
        co_await m_context->db().updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Failed);
}

QCoro::Task<QString> GroupMemberSending::hashFileWithProgress(QString path, std::function<void(qint64)> onProgress)
{
    QPointer<GroupMemberSending> context(this);
    auto progress = [context, onProgress](qint64 done) {
        if (!context)
            return;
        // Called on the worker, so the report is queued to this object's thread and onProgress
        // runs there, not in the hashing loop.
        QMetaObject::invokeMethod(context.data(), [onProgress, done] { onProgress(done); }, Qt::QueuedConnection);
    };
    // Errors cross the worker as text: QtConcurrent keeps only its own exception types.
    QFuture<HashResult> hashing = QtConcurrent::run([path, progress] {
        try {
            return HashResult{hashFile(path, progress), {}};
        } catch (const std::exception &error) {
            return HashResult{{}, errorText(error)};
        }
    });
    const HashResult result = co_await hashing;
    // Turns the text back into an exception on the awaiting side, where the file send catches it
    // like any other failure.
    if (!result.error.isEmpty())
        throw VarneskException(result.error);
    co_return result.digest;
}

void GroupMemberSending::emitUploadProgress(const QString &roomId, const QString &attachmentId, qint64 done,
                                            qint64 total)
{
    // Queued progress can still arrive after the service was disposed and is dropped here.
    if (m_context->disposed)
        return;
    // The key holds room and attachment, so files are throttled independently of each other.
    if (!m_uploadThrottle.admit(roomId + u'/' + attachmentId, done, total))
        return;
    Q_EMIT uploadProgress(AttachmentTransferProgress{roomId, attachmentId, done, total});
}

// --- resends ---

QCoro::Task<void> GroupMemberSending::resendMessage(QString messageId, QString roomId, std::optional<Device> owner)
{
    const auto self = shared_from_this();
    const std::optional<RoomMessage> message = co_await m_context->db().getMessage(roomId, messageId);
    // Only this device's own messages that are not committed yet can be resent; anything else
    // returns without an error.
    if (!message || !sameFingerprint(message->senderPeerId, m_context->config.localPeerId)
        || message->sendState == MessageSendState::Committed)
        co_return;
    const std::optional<Room> room = co_await m_context->db().getRoom(roomId);
    if (!room)
        throw StateError(u"Room "_s + roomId + u" not found"_s);
    QList<RoomAttachment> attachments;
    const QList<RoomAttachment> roomAttachments = co_await m_context->db().getAttachmentsForRoom(roomId);
    for (const RoomAttachment &attachment : roomAttachments) {
        if (attachment.messageId == messageId)
            attachments.append(attachment);
    }
    // All sources are checked before any state changes, so a missing file leaves the message as it
    // was.
    for (const RoomAttachment &attachment : attachments) {
        if (!attachment.localPath || !QFileInfo(*attachment.localPath).isFile())
            throw MessageSourceFileMissingError();
    }
    RoomMessageDto dto;
    dto.roomId = roomId;
    // Id and creation time stay those of the first attempt. An owner that already has the message
    // can then recognise it, which is the case postText() handles when no event comes back.
    dto.messageId = messageId;
    dto.senderPeerId = m_context->config.localPeerId;
    dto.clientCreatedAt = message->clientCreatedAt;
    dto.kind = toRoomMessageKind(message->kind);
    dto.text = message->body;

    if (!attachments.isEmpty()) {
        QList<OutgoingFile> files;
        for (const RoomAttachment &attachment : attachments) {
            OutgoingFile file;
            file.attachmentId = attachment.attachmentId;
            file.path = *attachment.localPath;
            file.fileName = attachment.fileName;
            file.mime = attachment.mime;
            file.size = attachment.size;
            // An empty digest means the first attempt ended before hashing did. It is left unset
            // so that sendFileMessage() computes it.
            if (!attachment.sha256.isEmpty())
                file.sha256 = attachment.sha256;
            file.durationMs = attachment.durationMs;
            files.append(file);
        }
        // Message and attachments go back to their in-progress states before the transfer,
        // replacing the failed marks of the last attempt.
        co_await m_context->db().updateMessageState(roomId, messageId, MessageSendState::Sending);
        for (const OutgoingFile &file : files)
            co_await m_context->db().updateAttachmentState(roomId, file.attachmentId, AttachmentTransferState::Uploading);
        co_await sendFileMessage(*room, files, dto, owner, true);
        co_return;
    }

    if (sameFingerprint(room->ownerPeerId, m_context->config.localPeerId)) {
        if (!m_context->config.ownRoomCommits.commitLocalMessage)
            throw StateError(u"No room service commits this device's rooms"_s);
        co_await m_context->config.ownRoomCommits.commitLocalMessage(dto);
        co_return;
    }
    const std::optional<Device> resolved = co_await resolveOwner(*room, owner);
    co_await m_context->db().updateMessageState(roomId, messageId, MessageSendState::Sending);
    const QString noOwnerLog = u"Cannot resend "_s + messageId + u": owner device unknown"_s;
    const QString failureLog = u"Resend "_s + messageId + u" failed"_s;
    co_await postText(dto, resolved, noOwnerLog, failureLog);
}

} // namespace varnesk
