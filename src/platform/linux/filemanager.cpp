/*
 * Shows a file in the desktop's file manager by asking over the session bus, and opens the
 * containing folder through openDocument when that fails. The bus attempt returns its failure as
 * text instead of throwing, so showInFileManager can fall back and still name both causes if the
 * folder does not open either.
 */
#include "platform/filemanager.h"

#include "framework/errors.h"
#include "platform/documentopener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

// Bounds the wait, so that a silent file manager ends as an error reply and the fallback still
// runs.
constexpr int fileManagerCallTimeoutMs = 5000;

// Empty when the file manager took the file, else why not.
QCoro::Task<QString> askFileManager(QString path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return u"no session bus"_s;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                       u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, fileManagerCallTimeoutMs));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<> reply = *watcher;
    co_return reply.isError() ? reply.error().name() + u": "_s + reply.error().message() : QString();
}

} // namespace

QCoro::Task<void> showInFileManager(QString path)
{
    // The file manager has its own working directory, so a relative path would mean nothing to it.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString busError = co_await askFileManager(absolute);
    if (busError.isEmpty())
        co_return;
    // No file manager on the bus: show at least the folder.
    try {
        auto opening = openDocument(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
        co_await std::move(opening);
    } catch (const VarneskException &error) {
        throw VarneskException(u"file manager: "_s + busError + u"; "_s + error.message());
    }
}

} // namespace varnesk
