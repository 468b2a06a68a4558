/*
 * Adapts a bundle of separate callables to the actions interface the card works with. Each method
 * forwards to its callable when that is set and otherwise takes a fallback, so a caller can await
 * the result the same way in both cases. The presenter and the toast center have no fallback and
 * may be null.
 */
#include "features/media/attachmentcardservices.h"

#include "i18n/localesettings.h"
#include "widgets/toastcenter.h"

#include <QFileInfo>

namespace varnesk {

namespace {

// Gives the fallbacks an already finished task of the same type as a real action.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<void> nothing()
{
    co_return;
}

class ServicesAttachmentActions final : public IAttachmentActions
{
public:
    explicit ServicesAttachmentActions(AttachmentCardServices services)
        : m_services(std::move(services))
    {
    }

    QCoro::Task<void> download(QString attachmentId, QString roomId) override
    {
        // Not a coroutine itself: the callable's own task is handed back, so its result or
        // exception reaches whoever awaits it.
        return m_services.download ? m_services.download(attachmentId, roomId) : nothing();
    }
    QCoro::Task<bool> copyImage(QString path) override
    {
        return m_services.copyImage ? m_services.copyImage(path) : answer(false);
    }
    QCoro::Task<bool> revealInFolder(QString path) override
    {
        return m_services.revealInFolder ? m_services.revealInFolder(path) : answer(false);
    }
    QCoro::Task<bool> openWithDefaultApp(QString path) override
    {
        return m_services.openWithDefaultApp ? m_services.openWithDefaultApp(path) : answer(false);
    }
    QCoro::Task<void> preview(QString fileName, QString path) override
    {
        return m_services.preview ? m_services.preview(fileName, path) : nothing();
    }
    bool fileExists(const QString &path) const override
    {
        // isFile() is also false for a directory, not just for a missing path.
        return m_services.fileExists ? m_services.fileExists(path) : QFileInfo(path).isFile();
    }
    const Translations &texts() const override
    {
        return m_services.texts ? m_services.texts() : LocaleSettings::instance().translations();
    }
    IDialogPresenter *presenter() const override { return m_services.presenter; }
    // Reads as null once the toast center is deleted. The presenter above is a plain pointer and
    // has to outlive its use.
    ToastCenter *toasts() const override { return m_services.toasts; }

private:
    AttachmentCardServices m_services;
};

} // namespace

std::shared_ptr<IAttachmentActions> attachmentActionsFrom(AttachmentCardServices services)
{
    return std::make_shared<ServicesAttachmentActions>(std::move(services));
}

} // namespace varnesk
