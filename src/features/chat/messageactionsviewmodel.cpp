/*
 * Runs the chat pane's message and room actions as coroutines over the presenter, toast area and
 * room actions that the shared context supplies. Entry points pass their flow to detached() with
 * the log and a label, and the menu flows go on to copyBody() or to a flow that confirms, changes
 * the store and reports. Deleting a message and clearing the history share that last part in
 * confirmedStoreChange(). A dialog or a store call can outlast the view-model, so after an await
 * its members are read once a QPointer to it has been checked.
 */
#include "features/chat/messageactionsviewmodel.h"

#include "core/group/groupmemberservice.h"
#include "features/chat/chatpanecontext.h"
#include "features/chat/chatrules.h"
#include "features/chat/timelineviewmodel.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "i18n/translations.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"
#include "theme/iconfont.h"
#include "widgets/toastcenter.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

// A menu entry carries one of these keys and the menu gives back the key of the chosen entry, so
// the flows compare against them and not against the translated labels.
const QString copyKey = u"copy"_s;
const QString deleteKey = u"delete"_s;
const QString clearKey = u"clearHistory"_s;

} // namespace

MessageActionsTexts MessageActionsTexts::from(const Translations &texts)
{
    return {
        .resend = texts.text(TextKey::chatResend),
        .copy = texts.text(TextKey::generalCopy),
    };
}

MessageActionsViewModel::MessageActionsViewModel(ChatPaneContext &context, const TimelineViewModel &timeline,
                                                 QObject *parent)
    : QObject(parent), m_context(context), m_timeline(timeline), m_texts(MessageActionsTexts::from(context.texts()))
{
}

void MessageActionsViewModel::retranslate()
{
    // The texts are a copy, so a locale change has to fetch them again before views are told.
    m_texts = MessageActionsTexts::from(m_context.texts());
    Q_EMIT textsChanged();
}

void MessageActionsViewModel::leave() { detached(leaveFlow(), log, u"Leave room"_s); }

QCoro::Task<void> MessageActionsViewModel::leaveFlow()
{
    IDialogPresenter *dialogs = m_context.presenter();
    if (!m_context.roomFlows || !dialogs)
        co_return;
    // The pane's own presenter and toast area; the presenter outlives the pane's flows.
    RoomFlowEnvironment flows = *m_context.roomFlows;
    // The environment takes a shared pointer, but the presenter is not owned here; the empty
    // deleter keeps the last copy from destroying it.
    flows.presenter = std::shared_ptr<IDialogPresenter>(dialogs, [](IDialogPresenter *) {});
    flows.toasts = m_context.toasts();
    QPointer self(this);
    // The predicate lets the room flow ask later whether the view-model is still there.
    auto leaving = leaveRoomFlow(std::move(flows), m_context.texts(), m_context.roomId, [self] {
        return !self.isNull();
    });
    co_await std::move(leaving);
}

void MessageActionsViewModel::openLink(const QString &run)
{
    // Qualified, because the member of the same name hides the free function.
    if (!varnesk::openLink(run, m_context.opener().get()))
        m_context.toast(m_context.texts().text(TextKey::chatOpenLinkFailed));
}

void MessageActionsViewModel::copyBody(const QString &messageId)
{
    // Looked up at the time of the call: the message may have gone while the menu was open, and
    // then nothing is copied and no toast shows.
    const BubbleRow *message = m_timeline.row(messageId);
    if (!message || message->body.isEmpty())
        return;
    m_context.clipboard()->setText(message->body);
    m_context.toast(m_context.texts().text(TextKey::generalCopiedToClipboard));
}

void MessageActionsViewModel::resend(const QString &messageId)
{
    detached(resendFlow(messageId), log, u"Resend"_s);
}

QCoro::Task<void> MessageActionsViewModel::resendFlow(QString messageId)
{
    QPointer self(this);
    const QPointer<ToastCenter> area = m_context.toasts();
    // Its own reference keeps the actions alive through the await, even when the context lets go
    // of them first.
    const std::shared_ptr<IRoomChatActions> actions = m_context.actions;
    if (!actions)
        co_return;
    try {
        auto resending = actions->resendMessage(m_context.roomId, messageId);
        co_await std::move(resending);
    } catch (const MessageSourceFileMissingError &) {
        // The texts are reached through this, so the check has to come before they are fetched.
        if (self)
            ToastCenter::showWith(area, m_context.texts().text(TextKey::chatResendSourceMissing));
    } catch (const std::exception &error) {
        if (self)
            ToastCenter::showWith(area, texts::chatResendFailed(m_context.texts(), errorText(error)));
    }
}

void MessageActionsViewModel::openBubbleMenu(const QString &messageId, qreal x, qreal y)
{
    detached(bubbleMenuFlow(messageId, QPointF(x, y)), log, u"Bubble menu"_s);
}

QCoro::Task<void> MessageActionsViewModel::bubbleMenuFlow(QString messageId, QPointF position)
{
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    // This pointer into the timeline is used before the await and not after it, as the rows can
    // change while the menu is open; later steps go by messageId.
    const BubbleRow *message = m_timeline.row(messageId);
    if (!dialogs || !message)
        co_return;
    const Translations &texts = m_context.texts();
    QList<MenuEntry> entries;
    if (!message->body.isEmpty())
        entries.append({copyKey, texts.text(TextKey::generalCopy), Icons::glyph(icons::copy)});
    // Offered for an empty body too, so the menu has at least one entry.
    MenuEntry deleting{deleteKey, texts.text(TextKey::chatDeleteMessage), Icons::glyph(icons::trash)};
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

QCoro::Task<void> MessageActionsViewModel::deleteMessageFlow(QString messageId)
{
    const Translations &texts = m_context.texts();
    ConfirmRequest request;
    request.title = texts.text(TextKey::chatDeleteMessage);
    request.message = texts.text(TextKey::chatDeleteMessageConfirm);
    request.confirmLabel = texts.text(TextKey::generalDelete);
    const std::shared_ptr<IRoomChatActions> actions = m_context.actions;
    const QString roomId = m_context.roomId;
    std::function<QCoro::Task<void>()> change;
    // Without actions change stays empty: the question is still asked, but a yes then does
    // nothing. The lambda holds copies, so it needs nothing from the view-model when it runs.
    if (actions)
        change = [actions, roomId, messageId] {
            return actions->deleteMessage(roomId, messageId);
        };
    // Named first: GCC 12 destroys temporaries made inside a co_await expression twice.
    auto task = confirmedStoreChange(
        std::move(request), std::move(change),
        [this](const QString &error) {
            // Called behind confirmedStoreChange()'s own check that the view-model is alive, which
            // is what keeps the captured this valid.
            return texts::chatDeleteMessageFailed(m_context.texts(), error);
        },
        TextKey::chatMessageDeleted);
    co_await std::move(task);
}

// Asks with request; once confirmed (and the view still there) runs change and toasts its outcome.
QCoro::Task<void>
MessageActionsViewModel::confirmedStoreChange(ConfirmRequest request,
                                              std::function<QCoro::Task<void>()> change,
                                              std::function<QString(const QString &)> failed, TextKey done)
{
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    if (!dialogs)
        co_return;
    Q_EMIT focusCleared();
    request.cancelLabel = m_context.texts().text(TextKey::generalCancel);
    request.destructive = true;
    auto asking = dialogs->confirm(request);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !change)
        co_return;
    const QPointer<ToastCenter> area = m_context.toasts();
    try {
        // Starting and awaiting share one try, so a change that throws at once is reported like
        // one that fails later.
        auto changing = change();
        co_await std::move(changing);
    } catch (const std::exception &error) {
        if (self)
            ToastCenter::showWith(area, failed(errorText(error)));
        // Ends here so that a failure is not followed by the success toast.
        co_return;
    }
    if (self)
        ToastCenter::showWith(area, m_context.texts().text(done));
}

void MessageActionsViewModel::openBackgroundMenu(qreal x, qreal y)
{
    detached(backgroundMenuFlow(QPointF(x, y)), log, u"Background menu"_s);
}

QCoro::Task<void> MessageActionsViewModel::backgroundMenuFlow(QPointF position)
{
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    if (!dialogs)
        co_return;
    MenuEntry clear{clearKey, m_context.texts().text(TextKey::chatClearHistory), Icons::glyph(icons::clearHistory)};
    clear.destructive = true;
    const QList<MenuEntry> entries{clear};
    auto asking = dialogs->menu(entries, position);
    const std::optional<QString> choice = co_await std::move(asking);
    // An empty choice differs from the key as well, so this also covers a dismissed menu.
    if (!self || choice != clearKey)
        co_return;
    auto clearing = clearHistoryFlow();
    co_await std::move(clearing);
}

QCoro::Task<void> MessageActionsViewModel::clearHistoryFlow()
{
    const Translations &texts = m_context.texts();
    ConfirmRequest request;
    request.title = texts.text(TextKey::chatClearHistory);
    request.message = texts.text(TextKey::chatClearHistoryConfirm);
    request.confirmLabel = texts.text(TextKey::chatClearHistory);
    const std::shared_ptr<IRoomChatActions> actions = m_context.actions;
    // Copied before the question, so a yes clears the room that was current when it was asked.
    const QString roomId = m_context.roomId;
    std::function<QCoro::Task<void>()> change;
    if (actions)
        change = [actions, roomId] {
            return actions->clearMessages(roomId);
        };
    auto task = confirmedStoreChange(
        std::move(request), std::move(change),
        [this](const QString &error) {
            return texts::chatClearHistoryFailed(m_context.texts(), error);
        },
        TextKey::chatHistoryCleared);
    co_await std::move(task);
}

} // namespace varnesk
