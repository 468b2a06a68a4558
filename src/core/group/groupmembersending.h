#pragma once

#include "core/group/attachmentprogress.h"
#include "core/group/groupmemberservice.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace varnesk {

class GroupMemberConnections;
struct GroupMemberContext;

// Texts and files sent to member rooms and the resends of failed ones: the row is written
// first (optimistic), then posted to the owner, or committed locally in a room this device
// owns. A failed post marks the row failed and starts the recovery of the owner's link.
class GroupMemberSending : public QObject, public std::enable_shared_from_this<GroupMemberSending>
{
    Q_OBJECT

public:
    GroupMemberSending(std::shared_ptr<GroupMemberContext> context,
                       std::shared_ptr<GroupMemberConnections> connections);

    QCoro::Task<void> sendText(QString roomId, QString text, std::optional<Device> owner);
    QCoro::Task<void> sendFiles(QStringList files, QString roomId, std::optional<Device> owner);
    QCoro::Task<void> resendMessage(QString messageId, QString roomId, std::optional<Device> owner);

Q_SIGNALS:
    void uploadProgress(const varnesk::AttachmentTransferProgress &progress);

private:
    QCoro::Task<std::optional<Device>> resolveOwner(Room room, std::optional<Device> owner);
    // Without an owner, or when the post fails, the row fails and the recovery starts.
    QCoro::Task<void> postText(RoomMessageDto message, std::optional<Device> owner, QString noOwnerLog,
                               QString failureLog);
    QCoro::Task<void> sendFileMessage(Room room, QList<OutgoingFile> files, RoomMessageDto message,
                                      std::optional<Device> owner, bool resend);
    QCoro::Task<void> markFileMessageFailed(QString roomId, QString messageId, QStringList attachmentIds);
    QCoro::Task<QString> hashFileWithProgress(QString path, std::function<void(qint64)> onProgress);
    void emitUploadProgress(const QString &roomId, const QString &attachmentId, qint64 done, qint64 total);

    std::shared_ptr<GroupMemberContext> m_context;
    std::shared_ptr<GroupMemberConnections> m_connections;
    ProgressThrottle m_uploadThrottle;
};

} // namespace varnesk
