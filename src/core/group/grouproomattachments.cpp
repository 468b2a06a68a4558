/*
 * Receives, stores and serves the attachments of rooms this device owns. A member first sends a
 * manifest, which writes the rows and yields one token per file; each file is then uploaded with
 * its token and checked, and the upload that makes the last row ready commits the message. Tokens,
 * running uploads and waiting manifests are kept in members between requests, while the transfer
 * states are in the database. Downloads serve only rows that are ready, and this device's own
 * files skip the manifest and are copied into the same folders before their message is committed.
 */
#include "core/filesaver.h"
#include "core/partfile.h"
#include "core/group/grouproomattachments.h"
#include "core/group/grouproommessages.h"
#include "db/appdatabase.h"
#include "framework/errors.h"
#include "models/group/dto/prepareroomattachmentsresponsedto.h"
#include "models/group/dto/uuidform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace varnesk {

using namespace group_room_detail;

namespace {

constexpr qsizetype maxAttachments = 100;
// 10 GiB, or 10,737,418,240 bytes. The cast comes before the shift because the result does not fit
// in a 32-bit int.
constexpr qint64 maxAttachmentBytes = qint64(10) << 30;
constexpr qint64 downloadChunkBytes = 64 * 1024;

// Joins a room id with an attachment or message id for the lookup tables. The room id has been
// checked for UUID form by then and holds no slash, so the first slash marks where it ends and two
// pairs cannot give the same key.
QString key(const QString &roomId, const QString &id)
{
    return roomId + u'/' + id;
}

// A single capital fails the test: "3fa" passes, "3fA" does not.
bool isLowerHex(const QString &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// A mime text that may stand in a header: type/subtype of token characters, parameters of
// visible characters.
QByteArray contentTypeOf(const QString &mime)
{
    static const QRegularExpression valid(uR"(^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+( *;[ -~]*)?$)"_s);
    // "text/plain; charset=utf-8" matches and is passed on as it is. An empty or odd text gets the
    // generic type below. The pattern admits ASCII only, so the Latin-1 conversion loses nothing.
    if (valid.match(mime).hasMatch())
        return mime.toLatin1();
    return "application/octet-stream";
}

// Gives the next piece of a download, or nothing at the end, which finishes the stream. A file of
// 150,000 bytes comes as 65,536, 65,536 and 18,928 bytes, then nothing. The shared pointer keeps
// the file open while the stream still asks for pieces.
QCoro::Task<std::optional<QByteArray>> readChunk(std::shared_ptr<QFile> file)
{
    if (file->atEnd())
        co_return std::nullopt;
    QByteArray chunk = file->read(downloadChunkBytes);
    // The end was ruled out above, so an empty read is an error here. Treating it as the end would
    // cut the answer short of its announced length.
    if (chunk.isEmpty())
        throw VarneskException(u"Cannot read "_s + file->fileName());
    co_return chunk;
}

// Ends the claim on an attachment's upload however the upload ends.
class UploadClaim
{
public:
    UploadClaim(QSet<QString> &running, QString key) : m_running(running), m_key(std::move(key))
    {
        m_running.insert(m_key);
    }
    // Runs when the coroutine holding the claim ends, by return or by exception. Copies are
    // forbidden because the first one destroyed would free the key while the upload still ran.
    ~UploadClaim() { m_running.remove(m_key); }
    UploadClaim(const UploadClaim &) = delete;
    UploadClaim &operator=(const UploadClaim &) = delete;

private:
    // A reference to the service's own set, so the service must outlive the claim; the holder's
    // self pointer sees to that.
    QSet<QString> &m_running;
    QString m_key;
};

} // namespace

QString lastPathComponent(const QString &fileName)
{
    // The name may come from another platform, so both separators count: "docs\a.txt" gives
    // "a.txt". Without any, lastIndexOf returns -1 and the whole name is kept; a name that ends in
    // a separator gives an empty text.
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    return fileName.mid(slash + 1);
}

namespace {

QString attachmentsRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/group-attachments"_s;
}

// "." + attachment id + ".part": where an upload is received before its checks.
QString partFileName(const QString &attachmentId)
{
    return u'.' + attachmentId + u".part"_s;
}

// The part files under root as "{roomId}/{attachmentId}" -> path.
QHash<QString, QString> findPartFiles(const QString &root)
{
    QHash<QString, QString> found;
    const QDir rooms(root);
    // Links are left out, so the search does not follow one to a folder elsewhere.
    for (const QString &roomId : rooms.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!isUuidForm(roomId))
            continue;
        const QDir folder(rooms.filePath(roomId));
        // The names begin with a dot, which makes them hidden on Unix; without the Hidden filter
        // they would not be listed there.
        for (const QString &name : folder.entryList({u".*.part"_s}, QDir::Files | QDir::Hidden | QDir::System)) {
            // Takes off the leading dot and the five characters of ".part", six in all: a name of
            // 42 characters leaves an id of 36.
            const QString attachmentId = name.mid(1, name.size() - 6);
            // The name is built again and compared because QDir's name filters ignore case by
            // default: a file ending in ".PART" gets through the filter but is not one of ours.
            if (isUuidForm(attachmentId) && name == partFileName(attachmentId))
                found.insert(key(roomId, attachmentId), folder.filePath(name));
        }
    }
    return found;
}

} // namespace

QString roomCacheFolder(const QString &roomId)
{
    return attachmentsRoot() + u'/' + roomId;
}

QString cachedAttachmentName(const QString &attachmentId, const QString &fileName)
{
    // The id in front keeps two files of the same name in one room apart. Its length comes off the
    // budget for the rest, so the whole name fits within fileNameBytes.
    const QString prefix = attachmentId + u'_';
    // The prefix is measured in encoded bytes rather than characters, as in UTF-8 a single letter
    // such as "é" takes two.
    return prefix + fitFileName(lastPathComponent(fileName), fileNameBytes - QFile::encodeName(prefix).size());
}

GroupRoomAttachments::GroupRoomAttachments(std::shared_ptr<GroupRoomContext> context,
                                           std::shared_ptr<GroupRoomMessages> messages)
    : m_context(std::move(context)), m_messages(std::move(messages))
{
}

QCoro::Task<void> GroupRoomAttachments::removeLeftoverPartFiles()
{
    auto self = shared_from_this();
    // Walking the folders can be slow, so it runs on a worker. The root is worked out before the
    // worker starts and is captured by value. The varnesk:: prefix inside picks the free function;
    // without it the name would mean this method.
    const QFuture<QHash<QString, QString>> finding = QtConcurrent::run([root = attachmentsRoot()] {
        // Members' downloads cut short by an earlier run too, wherever the record has them.
        varnesk::removeLeftoverPartFiles();
        return findPartFiles(root);
    });
    const QHash<QString, QString> found = co_await finding;
    // Checked and removed here, where uploads start, so none starts in between.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // An upload may have started while the worker was searching, and its part file may be in
        // the list. Both sides build the key the same way, so a running one is recognised.
        if (m_uploadsRunning.contains(it.key()))
            continue;
        if (QFile::remove(it.value()))
            roomLog().info(u"Removed the part file of an upload cut short: "_s + it.value());
    }
}

// --- prepare ---

QCoro::Task<GroupRoomReply> GroupRoomAttachments::prepareAttachments(HttpRequest &request, QString roomId)
{
    // Keeps the service alive over the suspensions below; the other coroutines here do the same.
    auto self = shared_from_this();
    if (roomId.isEmpty())
        co_return Reply::message(400, u"Missing roomId"_s);
    const Json body = co_await readObject(request, u"PrepareRoomAttachmentsDto"_s);
    const PrepareRoomAttachmentsDto manifest = PrepareRoomAttachmentsDto::fromJson(body);
    const Reply invalid = Reply::message(400, u"Invalid attachment manifest"_s);
    // The room in the body has to be the one in the path, as later steps use the two
    // interchangeably. From 1 to 100 attachments are allowed.
    if (manifest.roomId != roomId || manifest.attachments.isEmpty() || manifest.attachments.size() > maxAttachments)
        co_return invalid;
    // Room and attachment ids become cache paths.
    QSet<QString> ids;
    if (!isUuidForm(roomId))
        co_return invalid;
    for (const RoomAttachmentDto &attachment : manifest.attachments) {
        // A repeated id is refused: two entries with one id would share a row, a token and a part
        // file.
        if (!isUuidForm(attachment.attachmentId) || ids.contains(attachment.attachmentId))
            co_return invalid;
        ids.insert(attachment.attachmentId);
    }
    // The sender named in the body is checked before the database is asked about it. The result is
    // not used, so a refusal can only come as an exception.
    checkCaller(request, manifest.senderPeerId);
    const Room room = co_await m_context->requireMember(roomId, manifest.senderPeerId);
    if (!isActiveOwnedRoom(room, m_context->localPeerId))
        throw StateError(notLoadedText(roomId));

    const std::optional<RoomMessage> stored = co_await m_context->db->getMessage(roomId, manifest.messageId);
    bool resend = false;
    if (stored) {
        // A member resending a message whose uploads did not finish starts them over.
        const QList<RoomAttachment> rows = co_await m_context->db->getAttachmentsForMessage(roomId, manifest.messageId);
        QSet<QString> storedIds;
        for (const RoomAttachment &row : rows)
            storedIds.insert(row.attachmentId);
        // Three conditions make this a resend: the message is not committed, it has the same
        // sender, and it names exactly the same attachments. With a and b stored, a manifest
        // naming only a gets the 409 below.
        resend = stored->sendState != MessageSendState::Committed && stored->senderPeerId == manifest.senderPeerId
            && storedIds == ids;
        if (!resend)
            co_return Reply::message(409, u"Message already exists"_s);
    }
    // An id taken by another message would reset that message's attachment and file.
    for (const RoomAttachmentDto &attachment : manifest.attachments) {
        const std::optional<RoomAttachment> existing = co_await m_context->db->getAttachment(roomId, attachment.attachmentId);
        // Rows of the same message are let through, since a resend finds its own rows here.
        if (existing && existing->messageId != manifest.messageId)
            co_return invalid;
    }

    PrepareRoomAttachmentsResponseDto response;
    for (const RoomAttachmentDto &attachment : manifest.attachments) {
        if (attachment.size < 0 || attachment.size > maxAttachmentBytes)
            co_return Reply::message(400, u"Attachment is too large"_s);
        const QString token = newUuid();
        response.uploadTokens.emplace_back(attachment.attachmentId, token);
        // Replaces any token from an earlier try, so after a resend only the new one opens the
        // upload.
        m_uploadTokens.insert(key(roomId, attachment.attachmentId), token);
        // Only the last part of the sender's file name is stored; the cache name and the download
        // header are later built from it.
        auto row = RoomAttachmentsCompanion::insert(roomId, attachment.attachmentId, manifest.messageId,
                                                    lastPathComponent(attachment.fileName), attachment.size,
                                                    attachment.sha256);
        row.mime = attachment.mime;
        row.durationMs = attachment.durationMs;
        row.transferState = AttachmentTransferState::Uploading;
        // Both paths are set to null explicitly, so a resent attachment does not keep the path of
        // an earlier try.
        row.ownerCachePath = std::optional<QString>();
        row.localPath = std::optional<QString>();
        co_await m_context->db->upsertAttachment(std::move(row));
    }
    if (resend) {
        // The message row of a resend already exists, so only its state changes, usually from
        // failed back to sending.
        co_await m_context->db->updateMessageState(roomId, manifest.messageId, MessageSendState::Sending);
    } else {
        const MessageKind kind = manifest.text.isEmpty() ? MessageKind::Files : MessageKind::Mixed;
        co_await m_context->db->insertOptimisticMessage(roomId, manifest.messageId, manifest.senderPeerId,
                                               manifest.clientCreatedAt, kind, manifest.text);
    }
    // Waits here until every attachment is ready and then supplies the content of the committed
    // message. It is stored before the reply hands out the tokens, so a first upload cannot arrive
    // ahead of it. It lasts only as long as this object.
    m_pendingFileMessages.insert(key(roomId, manifest.messageId), manifest);
    co_return Reply{200, response.toJson()};
}

// --- upload ---

QCoro::Task<GroupRoomReply> GroupRoomAttachments::uploadAttachment(HttpRequest &request, QString roomId)
{
    auto self = shared_from_this();
    const std::optional<QString> attachmentId = request.queryParameter(u"attachmentId");
    const std::optional<QString> token = request.queryParameter(u"token");
    // The ids become a path; the manifest's check already keeps other forms out of the tokens.
    if (roomId.isEmpty() || !attachmentId || !token || !isUuidForm(roomId) || !isUuidForm(*attachmentId))
        co_return Reply::message(400, u"Missing upload parameters"_s);
    const QString uploadKey = key(roomId, *attachmentId);
    // The iterator is used at once, with no suspension in between that could let another request
    // change the table under it. The token is kept until an upload succeeds, so a failed one can
    // be tried again with it.
    const auto found = m_uploadTokens.constFind(uploadKey);
    if (found == m_uploadTokens.constEnd() || *found != *token)
        co_return Reply::message(403, u"Invalid upload token"_s);
    // Two uploads of one attachment would write the same file.
    if (m_uploadsRunning.contains(uploadKey))
        co_return Reply::message(409, u"Upload already in progress"_s);
    // Nothing suspends between the check above and this claim, so two requests cannot both pass
    // the check.
    const UploadClaim claim(m_uploadsRunning, uploadKey);
    // Awaited here rather than handed on, so the claim covers the whole upload.
    co_return co_await receiveUpload(request, roomId, *attachmentId);
}

QCoro::Task<GroupRoomReply> GroupRoomAttachments::receiveUpload(HttpRequest &request, QString roomId,
                                                                      QString attachmentId)
{
    auto self = shared_from_this();
    // Declared outside the try block because the failure path at the end needs the message id. It
    // is still empty there if the lookup itself failed.
    std::optional<RoomAttachment> row;
    try {
        row = co_await m_context->db->getAttachment(roomId, attachmentId);
        if (!row)
            co_return Reply::message(404, u"Attachment not found"_s);
        const QString folder = roomCacheFolder(roomId);
        // The stored hash must match in lower case; any other text can never check out.
        const QString expected = isLowerHex(row->sha256) ? row->sha256 : u"-"_s;
        QString finalPath;
        // C++ does not allow co_await inside a catch block, so a failed check is only noted here
        // and its database updates follow after the block.
        bool verified = true;
        try {
            // The progress callback holds a weak pointer, so it does not keep the service alive by
            // itself.
            const std::weak_ptr<GroupRoomAttachments> weak = self;
            const qint64 total = row->size;
            // The part file gets the name that findPartFiles looks for, so one left by a run that
            // was cut short is found by the later cleanup.
            auto saving = saveFile(folder, cachedAttachmentName(attachmentId, row->fileName), row->size, expected,
                                   request.body(),
                                   [weak, roomId, attachmentId, total](qint64 received) {
                                       if (const auto service = weak.lock())
                                           service->reportReceived(roomId, attachmentId, received, total);
                                   },
                                   std::nullopt, partFileName(attachmentId));
            finalPath = co_await std::move(saving);
        } catch (const FileIntegrityException &e) {
            roomLog().warning(u"Upload attachment "_s + roomId + u"/"_s + attachmentId + u" failed"_s, e);
            verified = false;
        }
        if (!verified) {
            // The row and its message are both marked failed, while the token and the waiting
            // manifest stay, so the member can upload the file again or resend the message.
            co_await m_context->db->updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Failed);
            co_await failPendingMessage(roomId, row->messageId);
            co_return Reply::message(400, u"Attachment verification failed"_s);
        }
        // Spent only now that the file has been checked; another upload of it gets a 403 until a
        // new manifest is accepted.
        m_uploadTokens.remove(key(roomId, attachmentId));
        // The received file serves both as the owner's cached copy and as this device's local
        // file, hence the same path twice.
        co_await m_context->db->updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Ready, finalPath,
                                             finalPath);
        // Read afresh, because other uploads of the message may have ended in the meantime. With
        // files a and b, the first to finish still sees the other uploading and answers 204; the
        // second finds both ready and goes on to commit.
        const QList<RoomAttachment> rows = co_await m_context->db->getAttachmentsForMessage(roomId, row->messageId);
        const bool allReady = std::all_of(rows.begin(), rows.end(), [](const RoomAttachment &a) {
            return a.transferState == AttachmentTransferState::Ready;
        });
        if (!allReady)
            co_return Reply{204, std::nullopt};
        const auto pending = m_pendingFileMessages.constFind(key(roomId, row->messageId));
        if (pending == m_pendingFileMessages.constEnd())
            co_return Reply::message(409, u"Pending message expired"_s);
        // Copied out because the next line destroys the entry the iterator points to.
        const PrepareRoomAttachmentsDto manifest = *pending;
        // Taken out before the commit suspends, so the same manifest cannot be committed a second
        // time.
        m_pendingFileMessages.remove(key(roomId, row->messageId));
        const RoomMessageKind kind = manifest.text.isEmpty() ? RoomMessageKind::files : RoomMessageKind::mixed;
        RoomMessageDto message{manifest.roomId,        manifest.messageId, manifest.senderPeerId,
                               manifest.clientCreatedAt, kind,             manifest.text,
                               manifest.attachments};
        const std::optional<RoomEventDto> event = co_await m_messages->commitMessage(std::move(message));
        // Without an event there is nothing to put in the body, and the upload still counts as
        // done.
        if (!event)
            co_return Reply{204, std::nullopt};
        co_return Reply{200, event->toJson()};
    } catch (const std::exception &e) {
        // Only logs, since the updates that follow need co_await. Database and commit errors
        // arrive here as well as failed transfers.
        roomLog().warning(u"Upload attachment "_s + roomId + u"/"_s + attachmentId + u" failed"_s, e);
    }
    // saveFile leaves no part file behind on failure.
    try {
        // In a try block of its own, so that an error while marking the failure is logged and the
        // member still gets the 400.
        co_await m_context->db->updateAttachmentState(roomId, attachmentId, AttachmentTransferState::Failed);
        if (row)
            co_await failPendingMessage(roomId, row->messageId);
    } catch (const std::exception &e) {
        roomLog().warning(u"Marking upload "_s + roomId + u"/"_s + attachmentId + u" failed"_s, e);
    }
    co_return Reply::message(400, u"Upload failed"_s);
}

void GroupRoomAttachments::reportReceived(const QString &roomId, const QString &attachmentId, qint64 received,
                                      qint64 total)
{
    // The disposed check comes first, so nothing is emitted after disposal even if bytes still
    // arrive. The throttle works per attachment, so parallel uploads do not use up each other's
    // updates.
    if (!m_context->disposed && m_receiveThrottle.admit(key(roomId, attachmentId), received, total))
        Q_EMIT uploadProgress(AttachmentTransferProgress{roomId, attachmentId, received, total});
}

QCoro::Task<void> GroupRoomAttachments::failPendingMessage(QString roomId, QString messageId)
{
    auto self = shared_from_this();
    const std::optional<RoomMessage> message = co_await m_context->db->getMessage(roomId, messageId);
    // A committed message stays committed, and a missing one is passed over. The waiting manifest
    // is left alone, which is what lets a later upload still complete the message.
    if (message && message->sendState != MessageSendState::Committed)
        co_await m_context->db->updateMessageState(roomId, messageId, MessageSendState::Failed);
}

// --- download ---

QCoro::Task<void> GroupRoomAttachments::handleDownloadAttachment(HttpRequest &request)
{
    auto self = shared_from_this();
    const QString roomId = pathParam(request, u"roomId"_s);
    const QString attachmentId = pathParam(request, u"attachmentId"_s);
    Reply reply;
    try {
        auto work = downloadAttachment(request, roomId, attachmentId);
        // The reply is only collected here and sent after the handlers, where co_await is allowed
        // again.
        reply = co_await std::move(work);
    } catch (const HttpStatusException &e) {
        reply = Reply::message(e.status(), e.message());
    } catch (const StateError &e) {
        // The lookups behind a download refuse with a StateError, which the member sees as 403.
        reply = Reply::message(403, e.message());
    }
    // Other failures reach the router; a streamed answer is already written.
    if (!request.headersSent())
        co_await respond(request, std::move(reply));
}

QCoro::Task<GroupRoomReply> GroupRoomAttachments::downloadAttachment(HttpRequest &request, QString roomId,
                                                                           QString attachmentId)
{
    auto self = shared_from_this();
    const std::optional<QString> peerId = request.queryParameter(u"peerId");
    if (roomId.isEmpty() || attachmentId.isEmpty() || !peerId)
        co_return Reply::message(400, u"Missing download parameters"_s);
    checkCaller(request, *peerId);
    // Called for its refusal only; the room it returns is not needed.
    co_await m_context->requireMember(roomId, *peerId);
    const std::optional<RoomAttachment> row = co_await m_context->db->getAttachment(roomId, attachmentId);
    // A row that is still uploading or has failed is answered like a missing one, so a member
    // never gets a file that is only partly there.
    if (!row || row->transferState != AttachmentTransferState::Ready || !row->ownerCachePath
        || row->ownerCachePath->isEmpty())
        co_return Reply::message(404, u"Attachment not ready"_s);
    auto file = std::make_shared<QFile>(*row->ownerCachePath);
    if (!file->exists())
        co_return Reply::message(404, u"Attachment cache missing"_s);
    if (!file->open(QIODevice::ReadOnly))
        throw VarneskException(u"Cannot open "_s + *row->ownerCachePath);
    // Taken from the open file rather than from the row, so the announced length fits the bytes
    // that are streamed.
    const qint64 length = file->size();
    // The name is sent as percent-encoded UTF-8, so spaces and letters outside ASCII survive in a
    // header: "my file.txt" becomes "my%20file.txt".
    const QByteArray disposition = "attachment; filename*=UTF-8''"
        + QUrl::toPercentEncoding(lastPathComponent(row->fileName), "-_.!~*'()");
    const HttpHeaders headers{{"content-type", contentTypeOf(row->mime)}, {"content-disposition", disposition}};
    const ChunkSource source = [file] { return readChunk(file); };
    co_await request.respondStream(200, headers, source, length);
    // The answer has already gone out; this empty reply is dropped by the caller, which sees that
    // the headers were sent.
    co_return Reply{};
}

// --- this device's own files ---

namespace {

// One chunk of a copy, read and written on a worker: the bytes written, 0 at the end, -1 when
// reading and -2 when writing failed.
qint64 copyChunk(QFile *from, QFile *to)
{
    // Reads up to 1 MiB at a time: a file of 2,500,000 bytes gives 1,048,576 twice, then 402,848,
    // then 0.
    const QByteArray chunk = from->read(qint64(1) << 20);
    if (chunk.isEmpty())
        return from->atEnd() ? 0 : -1;
    // A short write counts as a failure, since going on would leave a gap in the copy.
    return to->write(chunk) == chunk.size() ? chunk.size() : -2;
}

} // namespace

// Takes the paths of this device's files by attachment id. Each file is copied and its row written
// before the next one starts, and the message is committed last, so its event does not go out
// before the files can be served. An exception on the way leaves the message uncommitted.
QCoro::Task<std::optional<RoomEventDto>> GroupRoomAttachments::commitLocalFiles(
    QHash<QString, QString> files, RoomMessageDto message, std::function<void(QString, qint64)> progress)
{
    auto self = shared_from_this();
    // The id becomes a folder name, so its form is checked before any path is built from it.
    requireUuidForm(message.roomId, u"Room id");
    const QString folder = roomCacheFolder(message.roomId);
    if (!QDir().mkpath(folder))
        throw VarneskException(u"Cannot create folder "_s + folder);
    for (const RoomAttachmentDto &attachment : message.attachments) {
        const auto local = files.constFind(attachment.attachmentId);
        if (local == files.constEnd())
            throw StateError(u"Missing local file "_s + attachment.attachmentId);
        requireUuidForm(attachment.attachmentId, u"Attachment id");
        const QString target = folder + u'/' + cachedAttachmentName(attachment.attachmentId, attachment.fileName);
        // Shared with the worker's lambda, so both files stay valid for a step that is still
        // running if this coroutine goes away.
        auto from = std::make_shared<QFile>(*local);
        auto to = std::make_shared<QFile>(target);
        if (!from->open(QIODevice::ReadOnly))
            throw VarneskException(u"Cannot open "_s + *local);
        // Truncating makes a repeated commit start the copy over instead of leaving the tail of a
        // longer earlier one.
        if (!to->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw VarneskException(u"Cannot create "_s + target);
        qint64 copied = 0;
        for (;;) {
            // Files may be large: the disk work runs on a worker, chunk by chunk.
            const QFuture<qint64> step = QtConcurrent::run([from, to] { return copyChunk(from.get(), to.get()); });
            // Each step is awaited before the next begins, so the two files are used by one thread
            // at a time and the chunks stay in order.
            const qint64 written = co_await step;
            if (written < 0)
                throw VarneskException(u"Cannot copy "_s + *local + u" to "_s + target);
            if (written == 0)
                break;
            copied += written;
            // Reports the running total for this file, not the size of the last chunk. The
            // callback may be left empty.
            if (progress)
                progress(attachment.attachmentId, copied);
        }
        // Closing writes out what is still buffered, before the row below declares the file ready.
        to->close();
        auto row = RoomAttachmentsCompanion::insert(message.roomId, attachment.attachmentId, message.messageId,
                                                    lastPathComponent(attachment.fileName), attachment.size,
                                                    attachment.sha256);
        row.mime = attachment.mime;
        row.durationMs = attachment.durationMs;
        // Ready from the start, as there is no upload to wait for.
        row.transferState = AttachmentTransferState::Ready;
        row.ownerCachePath = std::optional<QString>(target);
        // The two paths differ here: members are served the copy in the cache, while this device
        // keeps pointing at the original file.
        row.localPath = std::optional<QString>(*local);
        co_await m_context->db->upsertAttachment(std::move(row));
    }
    co_return co_await m_messages->commitMessage(std::move(message));
}

} // namespace varnesk
