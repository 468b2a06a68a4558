/*
 * Turns what the user types, pastes, drops or picks in the send bar into sends through the
 * context's actions. Pasted and dropped files pass a folder check and a confirmation before
 * sendEach; picked ones go there directly. Flows that wait are coroutines started with detached,
 * and they copy the room id before waiting, so the files go to the room that was on screen at the
 * start.
 */
#include "features/chat/composerviewmodel.h"

#include "features/chat/chatpanecontext.h"
#include "features/chat/chatrules.h"
#include "features/chat/clippaste.h"
#include "features/chat/ifilepicker.h"
#include "framework/async/detached.h"
#include "framework/errors.h"
#include "framework/logger.h"
#include "gen/texts.h"
#include "i18n/translations.h"
#include "platform/clipboard.h"
#include "widgets/dialogpresenter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger log("RoomChatView");

} // namespace

ComposerTexts ComposerTexts::from(const Translations &texts)
{
    return {
        .inputHint = texts.text(TextKey::chatInputHint),
        .send = texts.text(TextKey::chatSend),
        .pickFiles = texts.text(TextKey::chatPickFiles),
    };
}

ComposerViewModel::ComposerViewModel(ChatPaneContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_texts(ComposerTexts::from(context.texts()))
{
}

void ComposerViewModel::retranslate()
{
    // The texts are copies, so this must run after each change of locale or the old language
    // stays.
    m_texts = ComposerTexts::from(m_context.texts());
    Q_EMIT textsChanged();
}

void ComposerViewModel::setDragHover(bool hover)
{
    if (hover == m_dragHover)
        return;
    m_dragHover = hover;
    Q_EMIT dragHoverChanged();
}

bool ComposerViewModel::isPasteKey(int key, int modifiers) const
{
    return isPasteShortcut(key, Qt::KeyboardModifiers(modifiers));
}

bool ComposerViewModel::hasText(const QString &text) const { return hasSendableText(text); }

bool ComposerViewModel::submit(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (m_context.actions) {
        try {
            m_context.actions->sendText(m_context.roomId, trimmed);
        } catch (const std::exception &error) {
            log.warning(u"Send text to "_s + m_context.roomId + u" failed"_s, error);
        }
    }
    // True tells that the text was not blank, not that it was sent.
    return true;
}

void ComposerViewModel::sendEach(const QString &roomId, const QStringList &paths)
{
    for (const QString &path : paths) {
        try {
            // Thrown so that a missing room side ends in the same toast as a failed call.
            if (!m_context.actions)
                throw StateError(u"No composer for room "_s + roomId);
            // One call per file, so each has its own task. An exception thrown by the call itself
            // is caught below and ends the loop, leaving the later files unsent; a task that has
            // started is not awaited here.
            detached(m_context.actions->sendFiles(roomId, QStringList{path}), log,
                     u"Send files to "_s + roomId);
        } catch (const std::exception &error) {
            m_context.toast(texts::chatFileSendFailed(m_context.texts(), errorText(error)));
            return;
        }
    }
}

QVariant ComposerViewModel::paste(const QString &text, int selectionStart, int selectionEnd)
{
    const auto clip = m_context.clipboard();
    ClipboardPaste pasted;
    try {
        pasted = readPaste(*clip);
    } catch (const std::exception &error) {
        log.warning(u"Clipboard read failed"_s, error);
        return {};
    }
    const std::shared_ptr<IRoomChatActions> &actions = m_context.actions;
    // Text alone returns an edit; the other kinds return an empty QVariant, as they do not change
    // the field.
    switch (pasted.kind) {
    case ClipboardPaste::Kind::nothing: return {};
    case ClipboardPaste::Kind::files:
        detached(sendPastedPaths(pasted.paths), log, u"Paste files"_s);
        return {};
    case ClipboardPaste::Kind::image:
        // The actions supply folder and clock when there are any; otherwise the cache folder and
        // the system clock serve.
        if (const auto path = actions
                ? storeClip(pasted.png, actions->clipFolder(), actions->now())
                : storeClip(pasted.png, clipFolder(), QDateTime::currentMSecsSinceEpoch()))
            detached(sendPastedPaths({*path}), log, u"Paste image"_s);
        return {};
    case ClipboardPaste::Kind::text: break;
    }
    const auto edit = pasteText(text, selectionStart, selectionEnd, pasted.text);
    if (!edit)
        return {};
    return QVariantMap{{u"text"_s, edit->text}, {u"cursor"_s, edit->cursor}};
}

// Takes the list by value, because the coroutine can still run after paste has returned.
QCoro::Task<void> ComposerViewModel::sendPastedPaths(QStringList paths)
{
    const DroppedFiles files = localFiles(paths);
    if (files.folder) {
        m_context.toast(m_context.texts().text(TextKey::chatFoldersNotSupported));
        co_return;
    }
    if (files.paths.isEmpty())
        co_return;
    auto confirming = confirmAndSendFiles(files.paths);
    co_await std::move(confirming);
}

void ComposerViewModel::dropUrls(const QList<QUrl> &urls)
{
    const DroppedFiles files = localFiles(urls);
    if (files.folder) {
        m_context.toast(m_context.texts().text(TextKey::chatFoldersNotSupported));
        return;
    }
    if (!files.paths.isEmpty())
        detached(confirmAndSendFiles(files.paths), log, u"Dropped files"_s);
}

QCoro::Task<void> ComposerViewModel::confirmAndSendFiles(QStringList paths)
{
    // The view-model can be destroyed while the dialog is open; self then reads null and nothing
    // of it is touched after the wait.
    QPointer self(this);
    IDialogPresenter *dialogs = m_context.presenter();
    if (!dialogs)
        co_return;
    Q_EMIT focusCleared();
    QList<qint64> lengths;
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        // Keeps one length per path; -1 marks a missing file and counts as 0 in the total.
        lengths.append(info.exists() ? info.size() : -1);
    }
    const Translations &texts = m_context.texts();
    const FileSendConfirmation confirmation = fileSendConfirmation(paths, lengths, texts);
    ConfirmRequest request;
    request.title = texts.text(TextKey::chatConfirmFileSendTitle);
    request.message = confirmation.body;
    request.details = confirmation.list;
    request.confirmLabel = texts.text(TextKey::generalConfirm);
    request.cancelLabel = texts.text(TextKey::generalCancel);
    const QString roomId = m_context.roomId;
    auto asking = dialogs->confirm(request);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    sendEach(roomId, paths);
}

void ComposerViewModel::pickFiles() { detached(pickFilesFlow(), log, u"Pick files"_s); }

QCoro::Task<void> ComposerViewModel::pickFilesFlow()
{
    QPointer self(this);
    Q_EMIT focusCleared();
    // Held here across the wait, since a picker the context makes for this call has no other
    // owner.
    const std::shared_ptr<IFilePicker> picker = m_context.picker();
    const QString roomId = m_context.roomId;
    auto picking = picker->pickFiles();
    const std::optional<QList<QUrl>> picked = co_await std::move(picking);
    // No result or an empty pick ends without a message; the toast below is for picks with no
    // local path.
    if (!self || !picked || picked->isEmpty())
        co_return;
    QStringList paths;
    for (const QUrl &url : *picked)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    if (paths.isEmpty()) {
        m_context.toast(m_context.texts().text(TextKey::chatNoReadableFile));
        co_return;
    }
    sendEach(roomId, paths);
}

} // namespace varnesk
