/*
 * Turns a view's accept and reject calls into the result of an awaited coroutine. pickFolder
 * stores a pending request, announces it and suspends; accept and reject both end in finish, which
 * answers it once. The destructor and a newer request answer the open one with none, so its caller
 * is not left waiting.
 */
#include "features/settings/folderpickerbridge.h"

#include "framework/async/completer.h"

namespace varnesk {

struct FolderPickerBridge::Pending
{
    Completer<std::optional<QString>> answer;
};

FolderPickerBridge::FolderPickerBridge(QObject *parent)
    : QObject(parent)
{
}

FolderPickerBridge::~FolderPickerBridge()
{
    if (m_pending)
        m_pending->answer.complete(std::nullopt);
}

QCoro::Task<std::optional<QString>> FolderPickerBridge::pickFolder(std::optional<QString> start, QString acceptLabel)
{
    if (m_pending)
        std::exchange(m_pending, nullptr)->answer.complete(std::nullopt);
    m_pending = std::make_shared<Pending>();
    m_currentFolder = start ? QUrl::fromLocalFile(*start) : QUrl();
    m_acceptLabel = std::move(acceptLabel);
    Q_EMIT requestChanged();
    const auto future = m_pending->answer.future();
    co_return co_await future;
}

void FolderPickerBridge::accept(const QUrl &folder)
{
    // A URL that is not a local file counts as a cancel.
    finish(folder.isLocalFile() ? std::optional<QString>(folder.toLocalFile()) : std::nullopt);
}

void FolderPickerBridge::reject()
{
    finish(std::nullopt);
}

void FolderPickerBridge::finish(std::optional<QString> path)
{
    if (!m_pending)
        return;
    // Cleared before the signal, so that a view reading open there gets false.
    const auto pending = std::exchange(m_pending, nullptr);
    Q_EMIT requestChanged();
    pending->answer.complete(std::move(path));
}

} // namespace varnesk
