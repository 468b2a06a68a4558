#include "features/chat/roomchatviewmodel.h"

#include "core/group/groupmemberservice.h"
#include "desktop/desktopclipboard.h"
#include "features/chat/attachmentcardfeed.h"
#include "features/chat/bubblerows.h"
#include "features/chat/chatrules.h"
#include "features/chat/clippaste.h"
#include "features/chat/filepicker.h"
#include "features/chat/providerroomchatactions.h"
#include "features/common/providerscope.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "gen/texts.h"
#include "i18n/localesettings.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"
#include "theme/iconfont.h"
#include "widgets/dialogpresenter.h"
#include "widgets/toastcenter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

const QString copyKey = u"copy"_s;
const QString deleteKey = u"delete"_s;
const QString clearKey = u"clearHistory"_s;

// Icon code points of the menus.
constexpr char16_t copyIcon = 0xE09E;
constexpr char16_t deleteIcon = 0xE18E;
constexpr char16_t clearIcon = 0xE28F;

} // namespace

RoomChatViewModel::RoomChatViewModel(QObject *parent)
    : QObject(parent)
    , m_context(this)
    , m_header(m_context, this)
    , m_composer(m_context, this)
{
    connect(&m_header, &RoomHeaderViewModel::deviceListRequested, this, &RoomChatViewModel::deviceListRequested);
    connect(&m_header, &RoomHeaderViewModel::inviteRequested, this, &RoomChatViewModel::inviteRequested);
    connect(&m_header, &RoomHeaderViewModel::focusCleared, this, &RoomChatViewModel::focusCleared);
    connect(&m_composer, &ComposerViewModel::focusCleared, this, &RoomChatViewModel::focusCleared);
    connect(&m_header, &RoomHeaderViewModel::leaveRequested, this,
            [this] { detached(leaveFlow(), log, u"Leave room"_s); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &RoomChatViewModel::retranslate);
}

RoomChatViewModel::~RoomChatViewModel() = default;

void RoomChatViewModel::setRoomId(const QString &roomId)
{
    if (roomId == m_context.roomId)
        return;
    m_context.roomId = roomId;
    Q_EMIT roomIdChanged();
    bind();
}

void RoomChatViewModel::componentComplete()
{
    if (!m_context.scope)
        m_context.scope = providerScope(this);
    if (!m_context.scope)
        return;
    setActions(std::make_shared<ProviderRoomChatActions>(*m_context.scope));
    if (!m_context.roomFlows)
        m_context.roomFlows = roomFlowEnvironment(*m_context.scope, this);
    bind();
}

void RoomChatViewModel::bind()
{
    m_header.bind();
    m_messagesSubscription = {};
    if (m_feed) {
        m_feed.reset();
        Q_EMIT atStartChanged();
    }
    // Another room's rows never stand under this room's header.
    m_messageStates.clear();
    m_messages.apply(TimelineStep::clearAll());
    if (m_context.roomId.isEmpty())
        return;
    if (!m_context.scope)
        return;
    m_messagesSubscription = m_context.scope->listen<ChatTimelineSource>(
        chatTimelineInput(m_context.roomId),
        [this](const std::optional<ChatTimelineSource> &, const ChatTimelineSource &source) { applySource(source); },
        true);
}

void RoomChatViewModel::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    restyleRows();
    m_header.setDark(dark);
    Q_EMIT darkChanged();
}

void RoomChatViewModel::retranslate()
{
    restyleRows();
    m_header.retranslate();
    if (m_loadFailure) {
        m_loadError = texts::chatLoadMessagesFailed(t(), errorText(m_loadFailure));
        Q_EMIT messagesStateChanged();
    }
    Q_EMIT labelsChanged();
}

TimelineFeed::Look RoomChatViewModel::look() const
{
    return {m_dark, BubbleTexts::from(t())};
}

void RoomChatViewModel::restyleRows()
{
    if (m_feed)
        m_feed->setLook(look());
    else
        m_messages.setRows(bubbleRows(m_messageStates, m_dark, t()));
}

void RoomChatViewModel::setFollowingEnd(bool following)
{
    if (following == m_followingEnd)
        return;
    m_followingEnd = following;
    if (m_feed)
        m_feed->setFollowingEnd(following);
    Q_EMIT followingEndChanged();
}

void RoomChatViewModel::loadOlder()
{
    if (m_feed)
        m_feed->loadOlder();
}

void RoomChatViewModel::applySource(const ChatTimelineSource &source)
{
    if (source.fixed) {
        if (m_feed) {
            m_feed.reset();
            Q_EMIT atStartChanged();
        }
        applyMessages(*source.fixed);
        return;
    }
    if (!source.db)
        return;
    m_messageStates.clear();
    m_feed = std::make_unique<TimelineFeed>(source.db, m_context.roomId, source.localPeerId, &m_messages, look());
    m_feed->setFollowingEnd(m_followingEnd);
    TimelineFeed *feed = m_feed.get();
    connect(feed, &TimelineFeed::loadedChanged, this, [this] { setLoadState(false, nullptr); });
    connect(feed, &TimelineFeed::atStartChanged, this, &RoomChatViewModel::atStartChanged);
    connect(feed, &TimelineFeed::failed, this, [this, feed](const QString &error) {
        log.warning(u"The timeline of "_s + m_context.roomId + u" could not be read: "_s + error);
        if (!feed->hasLoaded())
            setLoadState(false, std::make_exception_ptr(StateError(error)));
    });
    setLoadState(true, nullptr);
    Q_EMIT atStartChanged();
}

void RoomChatViewModel::setLoadState(bool loading, std::exception_ptr failure)
{
    m_loadFailure = failure;
    const QString error = failure ? texts::chatLoadMessagesFailed(t(), errorText(failure)) : QString();
    if (loading != m_loading || error != m_loadError) {
        m_loading = loading;
        m_loadError = error;
        Q_EMIT messagesStateChanged();
    }
}

void RoomChatViewModel::applyMessages(const AsyncValue<QList<RoomMessageState>> &messages)
{
    const bool loading = !messages.hasValue() && !messages.hasError();
    if (messages.hasValue()) {
        m_messageStates = *messages.value();
        m_messages.setRows(bubbleRows(m_messageStates, m_dark, t()));
    }
    setLoadState(loading, messages.hasError() && !messages.hasValue() ? messages.error() : nullptr);
}

QVariantMap RoomChatViewModel::labels() const
{
    const Translations &texts = t();
    return {
        {u"inputHint"_s, texts.text(TextKey::chatInputHint)},
        {u"send"_s, texts.text(TextKey::chatSend)},
        {u"pickFiles"_s, texts.text(TextKey::chatPickFiles)},
        {u"viewAll"_s, texts.text(TextKey::chatViewAll)},
        {u"showLess"_s, texts.text(TextKey::chatShowLess)},
        {u"resend"_s, texts.text(TextKey::chatResend)},
        {u"copy"_s, texts.text(TextKey::generalCopy)},
        {u"emptyTitle"_s, texts.text(TextKey::chatEmptyTitle)},
        {u"emptySubtitle"_s, texts.text(TextKey::chatEmptySubtitle)},
        {u"emptyDesktopHint"_s, texts.text(TextKey::chatEmptyDesktopHint)},
        {u"dropFilesHere"_s, texts.text(TextKey::chatDropFilesHere)},
        {u"deviceList"_s, texts.text(TextKey::chatDeviceList)},
        {u"invite"_s, texts.text(TextKey::desktopShellRoomInviteGenerateQrCode)},
        {u"leave"_s, texts.text(TextKey::chatLeaveSharedGroup)},
        {u"settings"_s, texts.text(TextKey::chatSettings)},
        {u"groupList"_s, texts.text(TextKey::chatGroupList)},
        {u"deviceName"_s, texts.text(TextKey::settingsTabNetworkAliasDialogTitle)},
    };
}

QString RoomChatViewModel::collapsedBody(const QString &text, const QFont &font, qreal width) const
{
    return collapsedText(text, font, width).value_or(QString());
}

QCoro::Task<void> RoomChatViewModel::leaveFlow()
{
    IDialogPresenter *dialogs = m_context.presenter();
    if (!m_context.roomFlows || !dialogs)
        co_return;
    // The pane's own presenter and toast area; the presenter outlives the pane's flows.
    RoomFlowEnvironment flows = *m_context.roomFlows;
    flows.presenter = std::shared_ptr<IDialogPresenter>(dialogs, [](IDialogPresenter *) {});
    flows.toasts = m_context.toasts();
    QPointer self(this);
    auto leaving = leaveRoomFlow(std::move(flows), t(), m_context.roomId, [self] { return !self.isNull(); });
    co_await std::move(leaving);
}

void RoomChatViewModel::setExpanded(const QString &messageId, bool expanded)
{
    m_messages.setExpanded(messageId, expanded);
}

const BubbleRow *RoomChatViewModel::row(const QString &messageId) const
{
    const int at = m_messages.rowOf(messageId);
    return at < 0 ? nullptr : &m_messages.rows()[at];
}

void RoomChatViewModel::openLink(const QString &run)
{
    if (!varnesk::openLink(run, m_context.opener().get()))
        m_context.toast(t().text(TextKey::chatOpenLinkFailed));
}

void RoomChatViewModel::copyBody(const QString &messageId)
{
    const BubbleRow *message = row(messageId);
    if (!message || message->body.isEmpty())
        return;
    m_context.clipboard()->setText(message->body);
    m_context.toast(t().text(TextKey::generalCopiedToClipboard));
}

void RoomChatViewModel::resend(const QString &messageId)
{
    detached(resendFlow(messageId), log, u"Resend"_s);
}

QCoro::Task<void> RoomChatViewModel::resendFlow(QString messageId)
{
    QPointer self(this);
    const QPointer<ToastCenter> area = m_context.toasts();
    const std::shared_ptr<IRoomChatActions> actions = m_context.actions;
    if (!actions)
        co_return;
    try {
        auto resending = actions->resendMessage(m_context.roomId, messageId);
        co_await std::move(resending);
    } catch (const MessageSourceFileMissingError &) {
        if (self)
            ToastCenter::showWith(area, t().text(TextKey::chatResendSourceMissing));
    } catch (const std::exception &error) {
        if (self)
            ToastCenter::showWith(area, texts::chatResendFailed(t(), errorText(error)));
    }
}

void RoomChatViewModel::openBubbleMenu(const QString &messageId, qreal x, qreal y)
{
    detached(bubbleMenuFlow(messageId, QPointF(x, y)), log, u"Bubble menu"_s);
}

QCoro::Task<void> RoomChatViewModel::bubbleMenuFlow(QString messageId, QPointF position)
{
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    const BubbleRow *message = row(messageId);
    if (!dialogs || !message)
        co_return;
    const Translations &texts = t();
    QList<MenuEntry> entries;
    if (!message->body.isEmpty())
        entries.append({copyKey, texts.text(TextKey::generalCopy), Icons::glyph(copyIcon)});
    MenuEntry deleting{deleteKey, texts.text(TextKey::chatDeleteMessage), Icons::glyph(deleteIcon)};
    deleting.destructive = true;
    entries.append(std::move(deleting));
    auto asking = dialogs->menu(entries, position);
    const std::optional<QString> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    if (*choice == copyKey) {
        copyBody(messageId);
    } else if (*choice == deleteKey) {
        auto deleting = deleteMessageFlow(messageId);
        co_await std::move(deleting);
    }
}

QCoro::Task<void> RoomChatViewModel::deleteMessageFlow(QString messageId)
{
    const Translations &texts = t();
    ConfirmRequest request;
    request.title = texts.text(TextKey::chatDeleteMessage);
    request.message = texts.text(TextKey::chatDeleteMessageConfirm);
    request.confirmLabel = texts.text(TextKey::generalDelete);
    const std::shared_ptr<IRoomChatActions> actions = m_context.actions;
    const QString roomId = m_context.roomId;
    std::function<QCoro::Task<void>()> change;
    if (actions)
        change = [actions, roomId, messageId] { return actions->deleteMessage(roomId, messageId); };
    // Named first: GCC 12 destroys temporaries made inside a co_await expression twice.
    auto task = confirmedStoreChange(
        std::move(request), std::move(change),
        [](const QString &error) { return texts::chatDeleteMessageFailed(t(), error); }, TextKey::chatMessageDeleted);
    co_await std::move(task);
}

// Asks with request; once confirmed (and the view still there) runs change and toasts its outcome.
QCoro::Task<void> RoomChatViewModel::confirmedStoreChange(ConfirmRequest request,
                                                          std::function<QCoro::Task<void>()> change,
                                                          std::function<QString(const QString &)> failed,
                                                          TextKey done)
{
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    if (!dialogs)
        co_return;
    Q_EMIT focusCleared();
    request.cancelLabel = t().text(TextKey::generalCancel);
    request.destructive = true;
    auto asking = dialogs->confirm(request);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !change)
        co_return;
    const QPointer<ToastCenter> area = m_context.toasts();
    try {
        auto changing = change();
        co_await std::move(changing);
    } catch (const std::exception &error) {
        if (self)
            ToastCenter::showWith(area, failed(errorText(error)));
        co_return;
    }
    if (self)
        ToastCenter::showWith(area, t().text(done));
}

void RoomChatViewModel::bindCard(AttachmentCardViewModel *card)
{
    if (!card)
        return;
    if (m_context.actions)
        card->setActions(m_context.actions->cardActions(m_context.presenter(), m_context.toasts()));
    if (m_context.scope)
        new AttachmentCardFeed(*m_context.scope, card);
}

void RoomChatViewModel::openBackgroundMenu(qreal x, qreal y)
{
    detached(backgroundMenuFlow(QPointF(x, y)), log, u"Background menu"_s);
}

QCoro::Task<void> RoomChatViewModel::backgroundMenuFlow(QPointF position)
{
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    if (!dialogs)
        co_return;
    MenuEntry clear{clearKey, t().text(TextKey::chatClearHistory), Icons::glyph(clearIcon)};
    clear.destructive = true;
    const QList<MenuEntry> entries{clear};
    auto asking = dialogs->menu(entries, position);
    const std::optional<QString> choice = co_await std::move(asking);
    if (!self || choice != clearKey)
        co_return;
    auto clearing = clearHistoryFlow();
    co_await std::move(clearing);
}

QCoro::Task<void> RoomChatViewModel::clearHistoryFlow()
{
    const Translations &texts = t();
    ConfirmRequest request;
    request.title = texts.text(TextKey::chatClearHistory);
    request.message = texts.text(TextKey::chatClearHistoryConfirm);
    request.confirmLabel = texts.text(TextKey::chatClearHistory);
    const std::shared_ptr<IRoomChatActions> actions = m_context.actions;
    const QString roomId = m_context.roomId;
    std::function<QCoro::Task<void>()> change;
    if (actions)
        change = [actions, roomId] { return actions->clearMessages(roomId); };
    auto task = confirmedStoreChange(
        std::move(request), std::move(change),
        [](const QString &error) { return texts::chatClearHistoryFailed(t(), error); }, TextKey::chatHistoryCleared);
    co_await std::move(task);
}

} // namespace varnesk
