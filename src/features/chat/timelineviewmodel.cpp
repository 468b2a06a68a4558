/*
 * Shows one room's messages through a single row model that is filled in one of two ways: a
 * TimelineFeed writes to it from the store, or a fixed list kept here is turned into rows. bind
 * clears the old room and listens for the new one's source, and applySource then picks the way.
 * Theme, locale and end-following are kept here as well, so that a feed made later starts with the
 * current ones.
 */
#include "features/chat/timelineviewmodel.h"

#include "features/chat/attachmentcardfeed.h"
#include "features/chat/bubblerows.h"
#include "features/chat/chatpanecontext.h"
#include "features/chat/chatrules.h"
#include "features/media/attachmentcardviewmodel.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "gen/texts.h"
#include "i18n/translations.h"

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

} // namespace

TimelineTexts TimelineTexts::from(const Translations &texts)
{
    return {
        .viewAll = texts.text(TextKey::chatViewAll),
        .showLess = texts.text(TextKey::chatShowLess),
        .emptyTitle = texts.text(TextKey::chatEmptyTitle),
        .emptySubtitle = texts.text(TextKey::chatEmptySubtitle),
        .emptyDesktopHint = texts.text(TextKey::chatEmptyDesktopHint),
        .dropFilesHere = texts.text(TextKey::chatDropFilesHere),
    };
}

TimelineViewModel::TimelineViewModel(ChatPaneContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_texts(TimelineTexts::from(context.texts()))
{
}

TimelineViewModel::~TimelineViewModel() = default;

void TimelineViewModel::bind()
{
    // The old room's subscription and feed go before the rows are cleared, since the feed was
    // given a pointer to the same model.
    m_messagesSubscription = {};
    if (m_feed) {
        m_feed.reset();
        // Without a feed atStart() is true, so dropping one can change the property.
        Q_EMIT atStartChanged();
    }
    // Another room's rows never stand under this room's header.
    m_messageStates.clear();
    m_messages.apply(TimelineStep::clearAll());
    if (m_context.roomId.isEmpty() || !m_context.scope)
        return;
    m_messagesSubscription = m_context.scope->listen<ChatTimelineSource>(
        chatTimelineInput(m_context.roomId),
        [this](const std::optional<ChatTimelineSource> &, const ChatTimelineSource &source) {
            applySource(source);
        },
        true);
}

void TimelineViewModel::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    restyleRows();
}

void TimelineViewModel::retranslate()
{
    m_texts = TimelineTexts::from(m_context.texts());
    Q_EMIT textsChanged();
    restyleRows();
    // The failure itself is kept beside its text, because the text can only be made again in the
    // new locale from the failure.
    if (m_loadFailure) {
        m_loadError = texts::chatLoadMessagesFailed(m_context.texts(), errorText(m_loadFailure));
        Q_EMIT messagesStateChanged();
    }
}

TimelineFeed::Look TimelineViewModel::look() const { return {m_dark, BubbleTexts::from(m_context.texts())}; }

void TimelineViewModel::restyleRows()
{
    // With a feed, m_messageStates is empty and the feed restyles the rows; rebuilding them here
    // would wipe the list.
    if (m_feed)
        m_feed->setLook(look());
    else
        m_messages.setRows(bubbleRows(m_messageStates, m_dark, m_context.texts()));
}

void TimelineViewModel::setFollowingEnd(bool following)
{
    if (following == m_followingEnd)
        return;
    // Stored even when no feed exists: applySource hands the value to the next one.
    m_followingEnd = following;
    if (m_feed)
        m_feed->setFollowingEnd(following);
    Q_EMIT followingEndChanged();
}

void TimelineViewModel::loadOlder()
{
    if (m_feed)
        m_feed->loadOlder();
}

void TimelineViewModel::applySource(const ChatTimelineSource &source)
{
    // A fixed list wins over a database. The feed is dropped first, so that only applyMessages
    // fills the model from here on.
    if (source.fixed) {
        if (m_feed) {
            m_feed.reset();
            Q_EMIT atStartChanged();
        }
        applyMessages(*source.fixed);
        return;
    }
    // With neither a fixed list nor a database, the rows and the load state stay as they are.
    if (!source.db)
        return;
    m_messageStates.clear();
    m_feed = std::make_unique<TimelineFeed>(source.db, m_context.roomId, source.localPeerId, &m_messages,
                                            look());
    m_feed->setFollowingEnd(m_followingEnd);
    // The raw pointer is captured only by a slot that the feed's own signal runs, so it is not
    // used after the feed is gone.
    TimelineFeed *feed = m_feed.get();
    connect(feed, &TimelineFeed::loadedChanged, this, [this] {
        setLoadState(false, nullptr);
    });
    connect(feed, &TimelineFeed::atStartChanged, this, &TimelineViewModel::atStartChanged);
    connect(feed, &TimelineFeed::failed, this, [this, feed](const QString &error) {
        log.warning(u"The timeline of "_s + m_context.roomId + u" could not be read: "_s + error);
        // Only a failure before the first load reaches the user. Once rows are shown, a later
        // failed read is just logged and the rows stay.
        if (!feed->hasLoaded())
            setLoadState(false, std::make_exception_ptr(StateError(error)));
    });
    // Loading lasts until the feed reports loadedChanged or fails.
    setLoadState(true, nullptr);
    Q_EMIT atStartChanged();
}

void TimelineViewModel::setLoadState(bool loading, std::exception_ptr failure)
{
    m_loadFailure = failure;
    const QString error
        = failure ? texts::chatLoadMessagesFailed(m_context.texts(), errorText(failure)) : QString();
    // Compares the text rather than the failure, so two failures that read the same give one
    // signal, while m_loadFailure still takes the newer.
    if (loading != m_loading || error != m_loadError) {
        m_loading = loading;
        m_loadError = error;
        Q_EMIT messagesStateChanged();
    }
}

void TimelineViewModel::applyMessages(const AsyncValue<QList<RoomMessageState>> &messages)
{
    // A value wins over an error that comes with it: the rows are shown and no error is set.
    // Loading means neither is there, so a refresh that still carries its old value does not
    // count.
    const bool loading = !messages.hasValue() && !messages.hasError();
    if (messages.hasValue()) {
        m_messageStates = *messages.value();
        m_messages.setRows(bubbleRows(m_messageStates, m_dark, m_context.texts()));
    }
    setLoadState(loading, messages.hasError() && !messages.hasValue() ? messages.error() : nullptr);
}

const BubbleRow *TimelineViewModel::row(const QString &messageId) const
{
    const int at = m_messages.rowOf(messageId);
    // The pointer leads into the model's own list, so use it before the rows change again.
    return at < 0 ? nullptr : &m_messages.rows()[at];
}

QString TimelineViewModel::collapsedBody(const QString &text, const QFont &font, qreal width) const
{
    return collapsedText(text, font, width).value_or(QString());
}

void TimelineViewModel::setExpanded(const QString &messageId, bool expanded)
{
    m_messages.setExpanded(messageId, expanded);
}

void TimelineViewModel::bindCard(AttachmentCardViewModel *card)
{
    if (!card)
        return;
    // Actions and scope are independent: a card may get its actions without a progress feed, or
    // the reverse.
    if (m_context.actions)
        card->setActions(m_context.actions->cardActions(m_context.presenter(), m_context.toasts()));
    if (m_context.scope)
        new AttachmentCardFeed(*m_context.scope, card);
}

} // namespace varnesk
