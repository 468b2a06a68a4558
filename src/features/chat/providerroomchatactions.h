#pragma once

#include "features/chat/iroomchatactions.h"

namespace varnesk {

class ProviderContainer;

// The pane's room side over a provider scope: every call reads the current composer, store or
// service and keeps it alive until it ends. The scope outlives the object.
class ProviderRoomChatActions : public IRoomChatActions
{
public:
    explicit ProviderRoomChatActions(ProviderContainer &scope) : m_scope(scope) {}

    void sendText(QString roomId, QString text) override;
    QCoro::Task<void> sendFiles(QString roomId, QStringList files) override;
    QCoro::Task<void> resendMessage(QString roomId, QString messageId) override;
    QCoro::Task<void> clearMessages(QString roomId) override;
    QCoro::Task<void> deleteMessage(QString roomId, QString messageId) override;
    InvitePreparation prepareInvite(QString roomId) override;
    void renameDevice(IDialogPresenter *presenter, QPointer<ToastCenter> toasts,
                      std::function<bool()> callerShown) override;
    std::shared_ptr<IAttachmentActions> cardActions(IDialogPresenter *presenter, QPointer<ToastCenter> toasts) override;
    qint64 now() override;
    QString clipFolder() override;

private:
    ProviderContainer &m_scope;
};

} // namespace varnesk
