#pragma once

#include "features/chat/iroomchatactions.h"
#include "features/rooms/roomflows.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace varnesk {

class IClipboard;
class IDialogPresenter;
class IDocumentOpener;
class IFilePicker;
class LocaleSettings;
class ProviderContainer;
class ToastCenter;
class Translations;

// What the chat pane's view-models share: the room on screen, the provider scope, the room side
// and the view's services. Each service a test has not handed in is the engine's (found from the
// pane's QML object) or the installed one; without a locale the texts are the base locale's.
class ChatPaneContext
{
public:
    explicit ChatPaneContext(const QObject *view) : m_view(view) { }

    QString roomId;
    ProviderContainer *scope = nullptr;
    std::shared_ptr<IRoomChatActions> actions;
    // Leaving a room; by default over the engine's scope.
    std::optional<RoomFlowEnvironment> roomFlows;
    LocaleSettings *locale = nullptr;

    void setPresenter(IDialogPresenter *presenter) { m_presenter = presenter; }
    void setToasts(ToastCenter *toasts) { m_toasts = toasts; }
    void setClipboard(std::shared_ptr<IClipboard> clipboard) { m_clipboard = std::move(clipboard); }
    void setOpener(std::shared_ptr<IDocumentOpener> opener) { m_opener = std::move(opener); }
    void setFilePicker(std::shared_ptr<IFilePicker> picker) { m_picker = std::move(picker); }

    IDialogPresenter *presenter() const;
    QPointer<ToastCenter> toasts() const;
    std::shared_ptr<IClipboard> clipboard() const;
    std::shared_ptr<IDocumentOpener> opener() const;
    std::shared_ptr<IFilePicker> picker() const;
    const Translations &texts() const;
    void toast(const QString &message) const;

private:
    const QObject *m_view;
    IDialogPresenter *m_presenter = nullptr;
    QPointer<ToastCenter> m_toasts;
    std::shared_ptr<IClipboard> m_clipboard;
    std::shared_ptr<IDocumentOpener> m_opener;
    std::shared_ptr<IFilePicker> m_picker;
};

} // namespace varnesk
