#pragma once

#include "features/media/iattachmentactions.h"
#include "features/rooms/roomflows.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace varnesk {

class IDialogPresenter;
class ToastCenter;

// The room side the chat pane acts on. Each call may throw, an awaited one through its task;
// an implementation keeps what a task needs alive until it ends.
class IRoomChatActions
{
public:
    virtual ~IRoomChatActions() = default;

    // Starts the send; its outcome shows on the message's row.
    virtual void sendText(QString roomId, QString text) = 0;
    virtual QCoro::Task<void> sendFiles(QString roomId, QStringList files) = 0;
    virtual QCoro::Task<void> resendMessage(QString roomId, QString messageId) = 0;
    virtual QCoro::Task<void> clearMessages(QString roomId) = 0;
    virtual QCoro::Task<void> deleteMessage(QString roomId, QString messageId) = 0;
    // The invitation of a room as its dialog shows it, or why it does not open.
    virtual InvitePreparation prepareInvite(QString roomId) = 0;
    // Asks for this device's new name (owned rooms show it as their title) over the pane's
    // presenter and toast area, while callerShown says the pane is still there.
    virtual void renameDevice(IDialogPresenter *presenter, QPointer<ToastCenter> toasts,
                              std::function<bool()> callerShown) = 0;
    // What the attachment cards call, over the pane's presenter and toast area.
    virtual std::shared_ptr<IAttachmentActions> cardActions(IDialogPresenter *presenter,
                                                            QPointer<ToastCenter> toasts) = 0;
    // The current time in ms since the epoch, for the names of pasted images.
    virtual qint64 now() = 0;
    // Where pasted images are written.
    virtual QString clipFolder() = 0;
};

} // namespace varnesk
