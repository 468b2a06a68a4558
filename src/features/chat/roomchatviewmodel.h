#pragma once

#include "features/chat/chatpanecontext.h"
#include "features/chat/composerviewmodel.h"
#include "features/chat/messageactionsviewmodel.h"
#include "features/chat/roomheaderviewmodel.h"
#include "features/chat/timelineviewmodel.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <memory>

namespace varnesk {

class IClipboard;
class IDialogPresenter;
class IDocumentOpener;
class IFilePicker;
class LocaleSettings;
class ProviderContainer;
class ToastCenter;

// The chat pane of one room at a time: it follows `roomId` (the send bar's text and focus stay
// with the view) and holds the pane's header, timeline, composer and message actions over one
// shared context. Tests hand in their own services before the view completes.
class RoomChatViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(varnesk::RoomHeaderViewModel *header READ header CONSTANT)
    Q_PROPERTY(varnesk::TimelineViewModel *timeline READ timeline CONSTANT)
    Q_PROPERTY(varnesk::ComposerViewModel *composer READ composer CONSTANT)
    Q_PROPERTY(varnesk::MessageActionsViewModel *messageActions READ messageActions CONSTANT)

public:
    explicit RoomChatViewModel(QObject *parent = nullptr);
    ~RoomChatViewModel() override;

    // The room side; over the engine's provider scope unless a test hands in its own.
    void setActions(std::shared_ptr<IRoomChatActions> actions) { m_context.actions = std::move(actions); }
    // Binds to the engine's provider scope (tests may set theirs first); without one the pane
    // runs on what it is handed.
    void setScope(ProviderContainer *scope) { m_context.scope = scope; }
    // The pane's texts follow this locale; by default the scope's.
    void setLocale(LocaleSettings *locale);
    // Tests hand in their own; by default the engine's presenter and toast area, the installed
    // clipboard and opener, and the native picker.
    void setPresenter(IDialogPresenter *presenter) { m_context.setPresenter(presenter); }
    void setToasts(ToastCenter *toasts) { m_context.setToasts(toasts); }
    void setClipboard(std::shared_ptr<IClipboard> clipboard) { m_context.setClipboard(std::move(clipboard)); }
    void setOpener(std::shared_ptr<IDocumentOpener> opener) { m_context.setOpener(std::move(opener)); }
    void setFilePicker(std::shared_ptr<IFilePicker> picker) { m_context.setFilePicker(std::move(picker)); }
    // Leaving a room; by default over the engine's scope.
    void setRoomFlows(RoomFlowEnvironment flows) { m_context.roomFlows = std::move(flows); }
    void classBegin() override {}
    void componentComplete() override;

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QString roomId() const { return m_context.roomId; }
    void setRoomId(const QString &roomId);

    RoomHeaderViewModel *header() { return &m_header; }
    TimelineViewModel *timeline() { return &m_timeline; }
    ComposerViewModel *composer() { return &m_composer; }
    MessageActionsViewModel *messageActions() { return &m_messageActions; }
    MessageListModel *messages() { return m_timeline.messages(); }
    TimelineFeed *feed() const { return m_timeline.feed(); }

Q_SIGNALS:
    void roomIdChanged();
    void darkChanged();
    void deviceListRequested(const QString &roomId);
    // The view shows the invitation's code and address.
    void inviteRequested(const QString &inviteUri, const QString &factText);
    // The view takes the keyboard focus away (before a dialog or the picker).
    void focusCleared();

private:
    void bind();
    // Every text made here again, in the new locale.
    void retranslate();

    bool m_dark = false;
    ChatPaneContext m_context;
    // Declared after the context, so they go before it.
    RoomHeaderViewModel m_header;
    TimelineViewModel m_timeline;
    ComposerViewModel m_composer;
    MessageActionsViewModel m_messageActions;
};

} // namespace varnesk
