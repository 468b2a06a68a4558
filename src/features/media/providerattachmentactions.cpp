/*
 * Carries out an attachment card's actions by passing each to a service, provider or desktop
 * helper. Whatever depends on the scope is read from it at the time of the call, so an overridden
 * or rebuilt provider takes effect on the next action.
 */
#include "features/media/providerattachmentactions.h"

#include "core/filereveal.h"
#include "core/group/groupmemberservice.h"
#include "desktop/imageclipboardwriter.h"
#include "features/media/imagepreviewwindow.h"
#include "framework/provider/providercontainer.h"
#include "i18n/localesettings.h"
#include "providers/grouproomproviders.h"
#include "providers/settingsproviders.h"
#include "widgets/toastcenter.h"

#include <QFileInfo>

namespace varnesk {

// The presenter is kept as a plain pointer and has to stay valid while in use; the toast pointer
// turns null by itself when its object is destroyed.
ProviderAttachmentActions::ProviderAttachmentActions(ProviderContainer &scope, IDialogPresenter *presenter,
                                                     QPointer<ToastCenter> toasts)
    : m_scope(scope)
    , m_presenter(presenter)
    , m_toasts(std::move(toasts))
{
}

QCoro::Task<void> ProviderAttachmentActions::download(QString attachmentId, QString roomId)
{
    // The service is held by the frame, so a scope rebuilt meanwhile leaves it alive.
    const std::shared_ptr<GroupMemberService> service = m_scope.read(groupMemberServiceProvider);
    auto downloading = service->downloadAttachment(attachmentId, roomId);
    // Awaited here rather than returned, which keeps the service held until the end; a failure is
    // rethrown to the caller.
    co_await std::move(downloading);
}

QCoro::Task<bool> ProviderAttachmentActions::copyImage(QString path)
{
    // Not a coroutine itself: the scope is read during the call and the writer's own task is
    // handed back.
    return m_scope.read(imageClipboardWriterProvider)(path);
}

QCoro::Task<bool> ProviderAttachmentActions::revealInFolder(QString path)
{
    return revealFileInFolder(path);
}

QCoro::Task<bool> ProviderAttachmentActions::openWithDefaultApp(QString path)
{
    return openFileWithDefaultApp(path);
}

QCoro::Task<void> ProviderAttachmentActions::preview(QString fileName, QString path)
{
    return ImagePreviewWindow::open(m_scope.read(multiWindowProvider), fileName, path);
}

bool ProviderAttachmentActions::fileExists(const QString &path) const
{
    // False for a directory as well as for a missing path.
    return QFileInfo(path).isFile();
}

const Translations &ProviderAttachmentActions::texts() const
{
    return m_scope.read(localeSettingsProvider)->translations();
}

} // namespace varnesk
