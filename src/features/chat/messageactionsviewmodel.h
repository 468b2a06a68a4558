#pragma once

#include "gen/texts.h"
#include "widgets/idialogpresenter.h"

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace varnesk {

class ChatPaneContext;
class TimelineViewModel;
class Translations;

// A bubble's fixed action texts.
struct MessageActionsTexts
{
    Q_GADGET
    QML_VALUE_TYPE(messageActionsTexts)
    Q_PROPERTY(QString resend MEMBER resend CONSTANT)
    Q_PROPERTY(QString copy MEMBER copy CONSTANT)

public:
    QString resend;
    QString copy;

    bool operator==(const MessageActionsTexts &) const = default;
    static MessageActionsTexts from(const Translations &texts);
};

// What the chat pane does to its messages and its room: copy, resend, open a link, the bubble's
// and the background's menus, delete a message, clear the history, leave. Each flow checks the
// view-model is alive after every await; results are toasts, never dialogs.
class MessageActionsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat pane's view-model holds it")
    Q_PROPERTY(varnesk::MessageActionsTexts texts READ texts NOTIFY textsChanged)

public:
    MessageActionsViewModel(ChatPaneContext &context, const TimelineViewModel &timeline, QObject *parent);

    // Read by every bubble: kept, and made again only when the locale changes.
    MessageActionsTexts texts() const { return m_texts; }
    void retranslate();

    Q_INVOKABLE void openLink(const QString &run);
    Q_INVOKABLE void copyBody(const QString &messageId);
    Q_INVOKABLE void resend(const QString &messageId);
    Q_INVOKABLE void openBubbleMenu(const QString &messageId, qreal x, qreal y);
    Q_INVOKABLE void openBackgroundMenu(qreal x, qreal y);
    void leave();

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
    void textsChanged();
    // The view takes the keyboard focus away (before a dialog).
    void focusCleared();

private:
    ChatPaneContext &m_context;
    const TimelineViewModel &m_timeline;
    MessageActionsTexts m_texts;
};

} // namespace varnesk
