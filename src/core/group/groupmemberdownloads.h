#pragma once

#include "core/group/attachmentprogress.h"
#include "framework/async/completer.h"
#include "models/device.h"
#include "models/group/dto/roomattachmentdto.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

struct GroupMemberContext;

// The attachments of member rooms fetched from their owners into the room's download folder:
// one download per attachment at a time, retried with growing delays, checked against the
// announced size and SHA-256 before the row is marked ready.
class GroupMemberDownloads : public QObject, public std::enable_shared_from_this<GroupMemberDownloads>
{
    Q_OBJECT

public:
    explicit GroupMemberDownloads(std::shared_ptr<GroupMemberContext> context);

    // Completes when the attachment is stored (or its download gave up).
    QCoro::Task<void> downloadAttachment(QString attachmentId, QString roomId);
    // Starts a download unless one of this attachment runs.
    void schedule(const Device &owner, const QString &roomId, const RoomAttachmentDto &attachment);
    // Starts the downloads of a room's attachments not stored yet that the policy takes.
    QCoro::Task<void> resumePending(Device owner, QString roomId);
    QString downloadFolder(const QString &roomId) const;

Q_SIGNALS:
    void downloadProgress(const varnesk::AttachmentDownloadProgress &progress);

private:
    QCoro::Task<void> runDownload(Device owner, QString roomId, RoomAttachmentDto attachment);

    std::shared_ptr<GroupMemberContext> m_context;
    QHash<QString, SharedFuture<void>> m_inFlight;
};

} // namespace varnesk
