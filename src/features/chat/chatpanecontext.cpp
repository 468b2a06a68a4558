/*
 * Finds the chat pane's services anew at each call: one handed in through a setter wins, otherwise
 * a default is looked up or made, and no result is stored.
 */
#include "features/chat/chatpanecontext.h"

#include "desktop/desktopclipboard.h"
#include "features/chat/filepicker.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

namespace varnesk {

IDialogPresenter *ChatPaneContext::presenter() const
{
    return m_presenter ? m_presenter : DialogPresenter::of(m_view);
}

QPointer<ToastCenter> ChatPaneContext::toasts() const
{
    // A handed-in center that has since been destroyed reads as null in its QPointer, so the
    // view's own is used instead.
    return m_toasts ? m_toasts : QPointer<ToastCenter>(ToastCenter::of(m_view));
}

std::shared_ptr<IClipboard> ChatPaneContext::clipboard() const
{
    if (m_clipboard)
        return m_clipboard;
    if (auto installed = varnesk::clipboard())
        return installed;
    // Made new on each call, so callers share no object here.
    return std::make_shared<DesktopClipboard>();
}

std::shared_ptr<IDocumentOpener> ChatPaneContext::opener() const
{
    return m_opener ? m_opener : documentOpener();
}

std::shared_ptr<IFilePicker> ChatPaneContext::picker() const
{
    return m_picker ? m_picker : std::make_shared<FilePicker>();
}

const Translations &ChatPaneContext::texts() const
{
    return translationsOf(locale);
}

void ChatPaneContext::toast(const QString &message) const { ToastCenter::showWith(toasts(), message); }

} // namespace varnesk
