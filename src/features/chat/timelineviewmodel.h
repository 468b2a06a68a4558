#pragma once

#include "features/chat/chatinputs.h"
#include "features/chat/messagelistmodel.h"
#include "features/chat/timelinefeed.h"
#include "features/media/attachmentcardviewmodel.h"
#include "framework/provider/providercontainer.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <exception>
#include <memory>

namespace varnesk {

class ChatPaneContext;
class Translations;

// The timeline's fixed texts: a long bubble's toggle and the empty room's placeholder.
struct TimelineTexts
{
    Q_GADGET
    QML_VALUE_TYPE(timelineTexts)
    Q_PROPERTY(QString viewAll MEMBER viewAll CONSTANT)
    Q_PROPERTY(QString showLess MEMBER showLess CONSTANT)
    Q_PROPERTY(QString emptyTitle MEMBER emptyTitle CONSTANT)
    Q_PROPERTY(QString emptySubtitle MEMBER emptySubtitle CONSTANT)
    Q_PROPERTY(QString emptyDesktopHint MEMBER emptyDesktopHint CONSTANT)
    Q_PROPERTY(QString dropFilesHere MEMBER dropFilesHere CONSTANT)

public:
    QString viewAll;
    QString showLess;
    QString emptyTitle;
    QString emptySubtitle;
    QString emptyDesktopHint;
    QString dropFilesHere;

    bool operator==(const TimelineTexts &) const = default;
    static TimelineTexts from(const Translations &texts);
};

// The chat pane's timeline: the room's rows, read from the room store page by page (or a fixed
// list), their look in the current theme and locale, and whether they are still loading.
class TimelineViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat pane's view-model holds it")
    Q_PROPERTY(bool loading READ loading NOTIFY messagesStateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY messagesStateChanged)
    Q_PROPERTY(varnesk::MessageListModel *messages READ messages CONSTANT)
    // No older message is left to read above the first row.
    Q_PROPERTY(bool atStart READ atStart NOTIFY atStartChanged)
    // The view shows the newest message and follows it.
    Q_PROPERTY(bool followingEnd READ followingEnd WRITE setFollowingEnd NOTIFY followingEndChanged)
    Q_PROPERTY(varnesk::TimelineTexts texts READ texts NOTIFY textsChanged)

public:
    TimelineViewModel(ChatPaneContext &context, QObject *parent);
    ~TimelineViewModel() override;

    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    MessageListModel *messages() { return &m_messages; }
    // The room store's timeline when the pane follows one.
    TimelineFeed *feed() const { return m_feed.get(); }
    bool atStart() const { return m_feed ? m_feed->atStart() : true; }
    bool followingEnd() const { return m_followingEnd; }
    void setFollowingEnd(bool following);
    // Read by every long text's bubble: kept, and made again only when the locale changes.
    TimelineTexts texts() const { return m_texts; }

    // A new list of the room's messages, or its failure (a fixed timeline).
    void applyMessages(const AsyncValue<QList<RoomMessageState>> &messages);
    void applySource(const ChatTimelineSource &source);
    // Drops the rows of the room before and follows the context's room over its scope.
    void bind();
    void setDark(bool dark);
    // Every text made here again, in the new locale.
    void retranslate();
    const BubbleRow *row(const QString &messageId) const;

    // The shortened body at this width, or "" when it fits.
    Q_INVOKABLE QString collapsedBody(const QString &text, const QFont &font, qreal width) const;
    Q_INVOKABLE void setExpanded(const QString &messageId, bool expanded);
    // The view came near the oldest row it holds: the page above it is read.
    Q_INVOKABLE void loadOlder();
    // A bubble's attachment card: its services, and its progress fed from the room's providers.
    Q_INVOKABLE void bindCard(varnesk::AttachmentCardViewModel *card);

Q_SIGNALS:
    void atStartChanged();
    void followingEndChanged();
    void messagesStateChanged();
    void textsChanged();

private:
    void restyleRows();
    TimelineFeed::Look look() const;
    void setLoadState(bool loading, std::exception_ptr failure);

    ChatPaneContext &m_context;
    TimelineTexts m_texts;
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
