#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace varnesk {

class IDialogPresenter;
class ToastCenter;
class Translations;

// What an attachment card does beyond itself. The awaited calls answer true on success where
// they answer at all; download throws when the download fails. An implementation MUST stay
// alive as long as the cards that hold it (they share it) and may return null for the
// presenter and the toast area, which makes the card skip its menu and toasts.
class IAttachmentActions
{
public:
    virtual ~IAttachmentActions() = default;

    // The member service's download; returns once that download has ended.
    virtual QCoro::Task<void> download(QString attachmentId, QString roomId) = 0;
    virtual QCoro::Task<bool> copyImage(QString path) = 0;
    virtual QCoro::Task<bool> revealInFolder(QString path) = 0;
    virtual QCoro::Task<bool> openWithDefaultApp(QString path) = 0;
    virtual QCoro::Task<void> preview(QString fileName, QString path) = 0;
    virtual bool fileExists(const QString &path) const = 0;
    virtual const Translations &texts() const = 0;
    virtual IDialogPresenter *presenter() const = 0;
    virtual ToastCenter *toasts() const = 0;
};

} // namespace varnesk
