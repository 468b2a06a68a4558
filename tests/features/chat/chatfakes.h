#pragma once

#include "features/chat/ifilepicker.h"
#include "features/chat/iroomchatactions.h"
#include "features/media/fakeattachmentactions.h"
#include "framework/errors.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <optional>

namespace varnesk::test {

// What the chat pane reads and writes outside the application, as a test sets it.
class FakeClipboard : public IClipboard
{
public:
    QStringList filePaths() override { return files; }
    QByteArray imagePng() override { return png; }
    QString text() override { return plainText; }
    void setText(const QString &text) override { plainText = text; }
    QStringList files;
    QByteArray png;
    QString plainText;
};

class FakePicker : public IFilePicker
{
public:
    explicit FakePicker(std::optional<QList<QUrl>> answer) : m_answer(std::move(answer)) {}
    QCoro::Task<std::optional<QList<QUrl>>> pickFiles() override { co_return m_answer; }

private:
    std::optional<QList<QUrl>> m_answer;
};

class FakeOpener : public IDocumentOpener
{
public:
    bool open(const QUrl &url, QString *) override
    {
        opened.append(url);
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

// The room side of the chat pane: what it was asked, in order, and the answers a test sets.
class FakeRoomChatActions : public IRoomChatActions
{
public:
    void sendText(QString roomId, QString text) override { texts.append(roomId + u':' + text); }
    QCoro::Task<void> sendFiles(QString, QStringList files) override
    {
        if (fileSends.size() == refuseSendAt)
            throw StateError(QStringLiteral("no composer"));
        fileSends.append(files);
        return outcome(nullptr);
    }
    QCoro::Task<void> resendMessage(QString, QString messageId) override
    {
        resent.append(messageId);
        return outcome(resendError);
    }
    QCoro::Task<void> clearMessages(QString roomId) override
    {
        cleared.append(roomId);
        return outcome(storeError);
    }
    QCoro::Task<void> deleteMessage(QString roomId, QString messageId) override
    {
        deleted.append(roomId + u':' + messageId);
        return outcome(storeError);
    }
    InvitePreparation prepareInvite(QString roomId) override
    {
        invitesAsked.append(roomId);
        return invite;
    }
    void renameDevice(IDialogPresenter *, QPointer<ToastCenter>, std::function<bool()> callerShown) override
    {
        renames.append(callerShown());
    }
    // Every card shares the one set of actions, shown over the pane's presenter and toast area.
    std::shared_ptr<IAttachmentActions> cardActions(IDialogPresenter *presenter, QPointer<ToastCenter> toasts) override
    {
        cards->shownOn = presenter;
        cards->toastArea = toasts;
        return cards;
    }
    qint64 now() override { return clock; }
    QString clipFolder() override { return clips; }

    QStringList texts;
    QList<QStringList> fileSends;
    QStringList resent;
    QStringList cleared;
    QStringList deleted;
    QStringList invitesAsked;
    // Whether the pane was still there at each rename.
    QList<bool> renames;
    // The send that throws before it starts (its index), and the errors the others raise.
    int refuseSendAt = -1;
    std::exception_ptr resendError;
    std::exception_ptr storeError;
    InvitePreparation invite = std::monostate{};
    std::shared_ptr<FakeAttachmentActions> cards = std::make_shared<FakeAttachmentActions>();
    qint64 clock = 1700000000123;
    QString clips;

private:
    static QCoro::Task<void> outcome(std::exception_ptr error)
    {
        if (error)
            std::rethrow_exception(error);
        co_return;
    }
};

} // namespace varnesk::test
