#pragma once

#include "features/chat/chatinputs.h"
#include "features/chat/chatrules.h"
#include "features/chat/roomchatactions.h"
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
    Q_PROPERTY(bool dragHover READ dragHover WRITE setDragHover NOTIFY dragHoverChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString badgeLetter READ badgeLetter NOTIFY headerChanged)
    Q_PROPERTY(QColor badgeColor READ badgeColor NOTIFY headerChanged)
    Q_PROPERTY(QColor badgeLetterColor READ badgeLetterColor NOTIFY headerChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY headerChanged)
    Q_PROPERTY(QColor presenceColor READ presenceColor NOTIFY headerChanged)
    Q_PROPERTY(bool hasRoom READ hasRoom NOTIFY headerChanged)
    Q_PROPERTY(bool showEdit READ showEdit NOTIFY headerChanged)
    Q_PROPERTY(bool showLeave READ showLeave NOTIFY headerChanged)

public:
    explicit RoomChatViewModel(QObject *parent = nullptr);
    ~RoomChatViewModel() override;

    // The room side; over the engine's provider scope unless a test hands in its own.
    void setActions(std::shared_ptr<IRoomChatActions> actions) { m_actions = std::move(actions); }
    // Binds to the engine's provider scope (tests may set theirs first); without one the pane
    // runs on what it is handed.
    void setScope(ProviderContainer *scope) { m_scope = scope; }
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
    void applyRoom(const ChatRoomInput &input);
    // Tests hand in their own; by default the engine's presenter and toast area, the installed
    // clipboard and opener, and the native picker.
    void setPresenter(IDialogPresenter *presenter) { m_presenter = presenter; }
    void setToasts(ToastCenter *toasts) { m_toasts = toasts; }
    void setClipboard(std::shared_ptr<IClipboard> clipboard) { m_clipboard = std::move(clipboard); }
    void setOpener(std::shared_ptr<IDocumentOpener> opener) { m_opener = std::move(opener); }
    void setFilePicker(std::shared_ptr<IFilePicker> picker) { m_picker = std::move(picker); }
    // Leaving a room; by default over the engine's scope.
    void setRoomFlows(RoomFlowEnvironment flows) { m_roomFlows = std::move(flows); }

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    MessageListModel *messages() { return &m_messages; }
    // The fixed texts of the pane in the current locale, by name.
    QVariantMap labels() const;
    bool dragHover() const { return m_dragHover; }
    void setDragHover(bool hover);
    QString title() const { return m_header.title; }
    QString badgeLetter() const { return m_header.badgeLetter; }
    QColor badgeColor() const { return m_badge.background; }
    QColor badgeLetterColor() const { return m_badge.letter; }
    QString summary() const { return m_header.summary; }
    QColor presenceColor() const { return m_header.dot; }
    bool hasRoom() const { return m_header.hasRoom; }
    bool showEdit() const { return m_header.showEdit; }
    bool showLeave() const { return m_header.showLeave; }

    // The shortened body at this width, or "" when it fits.
    Q_INVOKABLE QString collapsedBody(const QString &text, const QFont &font, qreal width) const;
    Q_INVOKABLE bool isPasteKey(int key, int modifiers) const;
    Q_INVOKABLE void setExpanded(const QString &messageId, bool expanded);
    // The view came near the oldest row it holds: the page above it is read.
    Q_INVOKABLE void loadOlder();
    // The header's commands: "deviceList" (the view opens the list), "invite" or "leave".
    Q_INVOKABLE void runCommand(const QString &key);
    // The owner's edit icon: this device's name.
    Q_INVOKABLE void requestRename();

    // Enter or the send button: true when the text went out (the view clears the field and
    // keeps its focus), false when it holds only white space.
    Q_INVOKABLE bool submit(const QString &text);
    Q_INVOKABLE bool hasText(const QString &text) const;
    // Ctrl+V in the field: copied files and images go to the confirmation; for text the edit
    // to apply, {text, cursor}, else null.
    Q_INVOKABLE QVariant paste(const QString &text, int selectionStart, int selectionEnd);
    Q_INVOKABLE void pickFiles();
    Q_INVOKABLE void dropUrls(const QList<QUrl> &urls);
    Q_INVOKABLE void openLink(const QString &run);
    Q_INVOKABLE void copyBody(const QString &messageId);
    Q_INVOKABLE void resend(const QString &messageId);
    Q_INVOKABLE void openBubbleMenu(const QString &messageId, qreal x, qreal y);
    Q_INVOKABLE void openBackgroundMenu(qreal x, qreal y);
    // A bubble's attachment card: its services, and its progress fed from the room's providers.
    Q_INVOKABLE void bindCard(varnesk::AttachmentCardViewModel *card);

    // The flows, awaitable for tests.
    QCoro::Task<void> pickFilesFlow();
    QCoro::Task<void> sendPastedPaths(QStringList paths);
    QCoro::Task<void> confirmAndSendFiles(QStringList paths);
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
    void dragHoverChanged();
    void labelsChanged();
    void headerChanged();
    void deviceListRequested(const QString &roomId);
    // The view shows the invitation's code and address.
    void inviteRequested(const QString &inviteUri, const QString &factText);
    // The view takes the keyboard focus away (before a dialog or the picker).
    void focusCleared();

private:
    IDialogPresenter *presenter() const;
    QPointer<ToastCenter> toasts() const;
    std::shared_ptr<IClipboard> clipboard() const;
    void toast(const QString &message);
    // One send per file, none awaited; a failure to start one ends the list.
    void sendEach(const QString &roomId, const QStringList &paths);
    const BubbleRow *row(const QString &messageId) const;

    void bind();
    void openInvite();
    void refreshHeader();
    // Every text made here again, in the new locale.
    void retranslate();
    void restyleRows();
    TimelineFeed::Look look() const;
    void setLoadState(bool loading, std::exception_ptr failure);

    ProviderContainer *m_scope = nullptr;
    Subscription m_roomSubscription;
    Subscription m_messagesSubscription;
    // A fixed timeline's messages.
    QList<RoomMessageState> m_messageStates;
    std::unique_ptr<TimelineFeed> m_feed;
    bool m_followingEnd = true;
    bool m_dark = false;
    bool m_loading = false;
    QString m_loadError;
    std::exception_ptr m_loadFailure;
    std::shared_ptr<IRoomChatActions> m_actions;
    HeaderState m_header;
    BadgeLook m_badge;
    std::optional<ChatRoomInput> m_roomInput;
    std::optional<RoomFlowEnvironment> m_roomFlows;
    bool m_dragHover = false;
    QString m_roomId;
    MessageListModel m_messages;
    IDialogPresenter *m_presenter = nullptr;
    QPointer<ToastCenter> m_toasts;
    std::shared_ptr<IClipboard> m_clipboard;
    std::shared_ptr<IDocumentOpener> m_opener;
    std::shared_ptr<IFilePicker> m_picker;
};

} // namespace varnesk
