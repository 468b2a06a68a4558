/*
 * Stands in for a card's actions in tests. An awaited action goes to the callable the test has set
 * or, without one, to a small coroutine that finishes at once. The other answers come from the
 * file system, the shared LocaleSettings and two pointers the test may fill in.
 */
#pragma once

#include "features/media/iattachmentactions.h"
#include "i18n/localesettings.h"

#include <QFileInfo>
#include <QPointer>

#include <functional>
#include <memory>

namespace varnesk::test {

// A card's actions as callables a test sets one by one: an empty one does nothing (an awaited
// one answers false); files exist when they are files; the texts are the current locale's.
class FakeAttachmentActions final : public IAttachmentActions
{
public:
    std::function<QCoro::Task<void>(QString attachmentId, QString roomId)> onDownload;
    std::function<QCoro::Task<bool>(QString path)> onCopyImage;
    std::function<QCoro::Task<bool>(QString path)> onRevealInFolder;
    std::function<QCoro::Task<bool>(QString path)> onOpenWithDefaultApp;
    std::function<QCoro::Task<void>(QString fileName, QString path)> onPreview;
    // Neither this nor toastArea is owned. toastArea turns null when its object is destroyed, but
    // this plain pointer has to be kept valid by the test.
    IDialogPresenter *shownOn = nullptr;
    QPointer<ToastCenter> toastArea;

    QCoro::Task<void> download(QString attachmentId, QString roomId) override
    {
        // Calling an empty std::function throws, so each callable is tested first.
        return onDownload ? onDownload(attachmentId, roomId) : nothing();
    }
    QCoro::Task<bool> copyImage(QString path) override { return onCopyImage ? onCopyImage(path) : answer(false); }
    QCoro::Task<bool> revealInFolder(QString path) override
    {
        return onRevealInFolder ? onRevealInFolder(path) : answer(false);
    }
    QCoro::Task<bool> openWithDefaultApp(QString path) override
    {
        return onOpenWithDefaultApp ? onOpenWithDefaultApp(path) : answer(false);
    }
    QCoro::Task<void> preview(QString fileName, QString path) override
    {
        return onPreview ? onPreview(fileName, path) : nothing();
    }
    bool fileExists(const QString &path) const override { return QFileInfo(path).isFile(); }
    const Translations &texts() const override { return LocaleSettings::instance().translations(); }
    IDialogPresenter *presenter() const override { return shownOn; }
    ToastCenter *toasts() const override { return toastArea; }

private:
    // A coroutine, so that both branches of a caller's conditional give the same Task type.
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    static QCoro::Task<void> nothing() { co_return; }
};

} // namespace varnesk::test
