/*
 * Hands a path to the desktop in two ways with one pattern: check that it is a regular file, await
 * the platform call, and turn a caught failure into a logged false.
 */
#include "core/filereveal.h"

#include "framework/logger.h"
#include "platform/documentopener.h"
#include "platform/filemanager.h"

#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const Logger &log()
{
    static const Logger logger("FileReveal");
    return logger;
}

} // namespace

QCoro::Task<bool> revealFileInFolder(QString path)
{
    // A folder fails this test too. The file can still vanish before the desktop gets it, so the
    // call below keeps its own failure path.
    if (!QFileInfo(path).isFile()) {
        log().warning(u"revealFileInFolder: file not found: "_s + path);
        co_return false;
    }
    std::exception_ptr failure;
    try {
        co_await showInFileManager(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log().warning(u"revealFileInFolder failed for "_s + path, failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> openFileWithDefaultApp(QString path)
{
    if (!QFileInfo(path).isFile()) {
        log().warning(u"openFileWithDefaultApp: file not found: "_s + path);
        co_return false;
    }
    try {
        // The path is made absolute against the current directory first, so the URL does not
        // depend on the receiving program's own.
        auto opening = openDocument(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
        co_await std::move(opening);
    } catch (const std::exception &error) {
        log().warning(u"openFileWithDefaultApp failed for "_s + path, error);
        co_return false;
    }
    co_return true;
}

} // namespace varnesk
