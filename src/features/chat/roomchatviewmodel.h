#pragma once

#include "features/chat/chatinputs.h"
#include "features/chat/chatpanecontext.h"
#include "features/chat/chatrules.h"
#include "features/chat/composerviewmodel.h"
#include "features/chat/roomchatactions.h"
#include "features/chat/roomheaderviewmodel.h"
#include "framework/provider/providercontainer.h"
#include "widgets/toastcenter.h"
#include "features/chat/bubblerows.h"
#include "features/chat/messagelistmodel.h"
#include "features/chat/timelinefeed.h"
#include "features/media/attachmentcardviewmodel.h"
#include "features/rooms/roomflows.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>

namespace varnesk {

class IClipboard;
class ProviderContainer;
class IDialogPresenter;
class IDocumentOpener;
class IFilePicker;

// The chat pane of one room at a time: it follows `roomId` (the send bar's text and focus stay
// with the view), holds the timeline's rows and runs every flow of the pane (send, pick, drop,
// paste, confirm, clear, delete, resend, copy, open a link). Each flow checks the view-model is
// alive after every await; results are short messages through the toast area, never dialogs.
class RoomChatViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY messagesStateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY messagesStateChanged)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(varnesk::MessageListModel *messages READ messages CONSTANT)
    // No older message is left to read above the first row.
    Q_PROPERTY(bool atStart READ atStart NOTIFY atStartChanged)
    // The view shows the newest message and follows it.
    Q_PROPERTY(bool followingEnd READ followingEnd WRITE setFollowingEnd NOTIFY followingEndChanged)
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY labelsChanged)
    Q_PROPERTY(varnesk::RoomHeaderViewModel *header READ header CONSTANT)
    Q_PROPERTY(varnesk::ComposerViewModel *composer READ composer CONSTANT)

public:
    explicit RoomChatViewModel(QObject *parent = nullptr);
    ~RoomChatViewModel() override;

    // The room side; over the engine's provider scope unless a test hands in its own.
    void setActions(std::shared_ptr<IRoomChatActions> actions) { m_context.actions = std::move(actions); }
    // Binds to the engine's provider scope (tests may set theirs first); without one the pane
    // runs on what it is handed.
    void setScope(ProviderContainer *scope) { m_context.scope = scope; }
    void classBegin() override {}
    void componentComplete() override;

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    // A new list of the room's messages, or its failure (a fixed timeline).
    void applyMessages(const AsyncValue<QList<RoomMessageState>> &messages);
    void applySource(const ChatTimelineSource &source);
    // The room store's timeline when the pane follows one.
    TimelineFeed *feed() const { return m_feed.get(); }
    bool atStart() const { return m_feed ? m_feed->atStart() : true; }
    bool followingEnd() const { return m_followingEnd; }
    void setFollowingEnd(bool following);
    // Tests hand in their own; by default the engine's presenter and toast area, the installed
    // clipboard and opener, and the native picker.
    void setPresenter(IDialogPresenter *presenter) { m_context.setPresenter(presenter); }
    void setToasts(ToastCenter *toasts) { m_context.setToasts(toasts); }
    void setClipboard(std::shared_ptr<IClipboard> clipboard) { m_context.setClipboard(std::move(clipboard)); }
    void setOpener(std::shared_ptr<IDocumentOpener> opener) { m_context.setOpener(std::move(opener)); }
    void setFilePicker(std::shared_ptr<IFilePicker> picker) { m_context.setFilePicker(std::move(picker)); }
    // Leaving a room; by default over the engine's scope.
    void setRoomFlows(RoomFlowEnvironment flows) { m_context.roomFlows = std::move(flows); }

    RoomHeaderViewModel *header() { return &m_header; }
    ComposerViewModel *composer() { return &m_composer; }
    QString roomId() const { return m_context.roomId; }
    void setRoomId(const QString &roomId);
    MessageListModel *messages() { return &m_messages; }
    // The fixed texts of the pane in the current locale, by name.
    QVariantMap labels() const;

    // The shortened body at this width, or "" when it fits.
    Q_INVOKABLE QString collapsedBody(const QString &text, const QFont &font, qreal width) const;
    Q_INVOKABLE void setExpanded(const QString &messageId, bool expanded);
    // The view came near the oldest row it holds: the page above it is read.
    Q_INVOKABLE void loadOlder();

    Q_INVOKABLE void openLink(const QString &run);
    Q_INVOKABLE void copyBody(const QString &messageId);
    Q_INVOKABLE void resend(const QString &messageId);
    Q_INVOKABLE void openBubbleMenu(const QString &messageId, qreal x, qreal y);
    Q_INVOKABLE void openBackgroundMenu(qreal x, qreal y);
    // A bubble's attachment card: its services, and its progress fed from the room's providers.
    Q_INVOKABLE void bindCard(varnesk::AttachmentCardViewModel *card);

    // The flows, awaitable for tests.
    QCoro::Task<void> clearHistoryFlow();
    QCoro::Task<void> deleteMessageFlow(QString messageId);
    QCoro::Task<void> confirmedStoreChange(ConfirmRequest request, std::function<QCoro::Task<void>()> change,
                                           std::function<QString(const QString &)> failed, TextKey done);
    QCoro::Task<void> resendFlow(QString messageId);
    QCoro::Task<void> bubbleMenuFlow(QString messageId, QPointF position);
    QCoro::Task<void> backgroundMenuFlow(QPointF position);
    QCoro::Task<void> leaveFlow();

Q_SIGNALS:
    void roomIdChanged();
    void atStartChanged();
    void followingEndChanged();
    void darkChanged();
    void messagesStateChanged();
    void labelsChanged();
    void deviceListRequested(const QString &roomId);
    // The view shows the invitation's code and address.
    void inviteRequested(const QString &inviteUri, const QString &factText);
    // The view takes the keyboard focus away (before a dialog or the picker).
    void focusCleared();

private:
    const BubbleRow *row(const QString &messageId) const;

    void bind();
    // Every text made here again, in the new locale.
    void retranslate();
    void restyleRows();
    TimelineFeed::Look look() const;
    void setLoadState(bool loading, std::exception_ptr failure);

    ChatPaneContext m_context;
    // Declared after the context, so they go before it.
    RoomHeaderViewModel m_header;
    ComposerViewModel m_composer;
    Subscription m_messagesSubscription;
    // A fixed timeline's messages.
    QList<RoomMessageState> m_messageStates;
    std::unique_ptr<TimelineFeed> m_feed;
    bool m_followingEnd = true;
    bool m_dark = false;
    bool m_loading = false;
    QString m_loadError;
    std::exception_ptr m_loadFailure;
    MessageListModel m_messages;
};

} // namespace varnesk
