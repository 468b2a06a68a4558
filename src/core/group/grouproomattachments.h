#pragma once

#include "core/group/attachmentprogress.h"
#include "core/group/grouproomcontext.h"
#include "models/group/dto/prepareroomattachmentsdto.h"
#include "models/group/dto/roommessagedto.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class GroupRoomMessages;

// The files of the rooms this device owns: a member's manifest hands out one upload token per
// attachment, each upload is received into a part file and checked, and the message is
// committed once all its files are ready; members download what is ready from the room's cache.
class GroupRoomAttachments : public QObject, public std::enable_shared_from_this<GroupRoomAttachments>
{
    Q_OBJECT

public:
    using Reply = GroupRoomReply;

    GroupRoomAttachments(std::shared_ptr<GroupRoomContext> context,
                         std::shared_ptr<GroupRoomMessages> messages);

    // Copies this device's files (attachment id -> path) into the room's cache, stores them ready
    // and commits the message; progress gets (attachment id, bytes copied).
    QCoro::Task<std::optional<RoomEventDto>> commitLocalFiles(QHash<QString, QString> files,
                                                              RoomMessageDto message,
                                                              std::function<void(QString, qint64)> progress);
    // Removes the part files of uploads cut short in an earlier run, and those of every other
    // save an ended run left (members' downloads); those running here stay.
    QCoro::Task<void> removeLeftoverPartFiles();
    QCoro::Task<Reply> prepareAttachments(HttpRequest &request, QString roomId);
    QCoro::Task<Reply> uploadAttachment(HttpRequest &request, QString roomId);
    QCoro::Task<void> handleDownloadAttachment(HttpRequest &request);

Q_SIGNALS:
    void uploadProgress(const varnesk::AttachmentTransferProgress &progress);

private:
    QCoro::Task<Reply> receiveUpload(HttpRequest &request, QString roomId, QString attachmentId);
    void reportReceived(const QString &roomId, const QString &attachmentId, qint64 received, qint64 total);
    QCoro::Task<void> failPendingMessage(QString roomId, QString messageId);
    QCoro::Task<Reply> downloadAttachment(HttpRequest &request, QString roomId, QString attachmentId);

    std::shared_ptr<GroupRoomContext> m_context;
    std::shared_ptr<GroupRoomMessages> m_messages;
    // "{roomId}/{attachmentId}" -> token; "{roomId}/{messageId}" -> manifest; uploads running.
    QHash<QString, QString> m_uploadTokens;
    QHash<QString, PrepareRoomAttachmentsDto> m_pendingFileMessages;
    QSet<QString> m_uploadsRunning;
    ProgressThrottle m_receiveThrottle;
};

} // namespace varnesk
