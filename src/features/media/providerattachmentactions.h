#pragma once

#include "features/media/iattachmentactions.h"

#include <QPointer>

namespace varnesk {

class ProviderContainer;

// The card's actions over a provider scope: the member service's download, the clipboard
// writer, the desktop's file manager and default applications, and the preview window. Texts
// are the scope's locale's. The scope MUST outlive this.
class ProviderAttachmentActions final : public IAttachmentActions
{
public:
    ProviderAttachmentActions(ProviderContainer &scope, IDialogPresenter *presenter, QPointer<ToastCenter> toasts);

    QCoro::Task<void> download(QString attachmentId, QString roomId) override;
    QCoro::Task<bool> copyImage(QString path) override;
    QCoro::Task<bool> revealInFolder(QString path) override;
    QCoro::Task<bool> openWithDefaultApp(QString path) override;
    QCoro::Task<void> preview(QString fileName, QString path) override;
    bool fileExists(const QString &path) const override;
    const Translations &texts() const override;
    IDialogPresenter *presenter() const override { return m_presenter; }
    ToastCenter *toasts() const override { return m_toasts; }

private:
    ProviderContainer &m_scope;
    IDialogPresenter *m_presenter;
    QPointer<ToastCenter> m_toasts;
};

} // namespace varnesk
