#pragma once

#include "features/media/iattachmentactions.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace varnesk {

class IDialogPresenter;
class ToastCenter;

// The card's actions as separate callables, for callers that assemble them one by one. An
// empty one does nothing (an awaited one answers false); without texts the current locale's.
struct AttachmentCardServices
{
    std::function<QCoro::Task<void>(QString attachmentId, QString roomId)> download;
    std::function<QCoro::Task<bool>(QString path)> copyImage;
    std::function<QCoro::Task<bool>(QString path)> revealInFolder;
    std::function<QCoro::Task<bool>(QString path)> openWithDefaultApp;
    std::function<QCoro::Task<void>(QString fileName, QString path)> preview;
    std::function<bool(QString path)> fileExists;
    IDialogPresenter *presenter = nullptr;
    QPointer<ToastCenter> toasts;
    std::function<const Translations &()> texts;
};

std::shared_ptr<IAttachmentActions> attachmentActionsFrom(AttachmentCardServices services);

} // namespace varnesk
