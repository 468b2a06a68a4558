/*
 * Turns the clipboard into one kind of paste and stores a pasted image as a file. readPaste stops
 * at the first kind with content, so the fields of later kinds stay empty; storeClip checks and
 * restricts the folder before it creates the file.
 */
#include "features/chat/clippaste.h"

#include "features/chat/chatrules.h"
#include "platform/clipboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace varnesk {

ClipboardPaste readPaste(IClipboard &clipboard)
{
    ClipboardPaste paste;
    paste.paths = clipboard.filePaths();
    if (!paste.paths.isEmpty()) {
        paste.kind = ClipboardPaste::Kind::files;
        return paste;
    }
    paste.png = clipboard.imagePng();
    if (!paste.png.isEmpty()) {
        paste.kind = ClipboardPaste::Kind::image;
        return paste;
    }
    paste.text = clipboard.text();
    paste.kind = paste.text.isEmpty() ? ClipboardPaste::Kind::nothing : ClipboardPaste::Kind::text;
    return paste;
}

std::optional<QString> storeClip(const QByteArray &png, const QString &folder, qint64 msSinceEpoch)
{
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QFileInfo info(folder);
    // mkpath also succeeds when the folder already exists as a link to one; refusing it here keeps
    // setPermissions from changing the link's target.
    if (info.isSymLink() || !info.isDir())
        return std::nullopt;
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return std::nullopt;
    const QString path = QDir(folder).filePath(clipFileName(msSinceEpoch));
    QFile file(path);
    // NewOnly refuses an existing name, a planted link included.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    if (file.write(png) != png.size()) {
        // A short write leaves no partial image behind.
        file.remove();
        return std::nullopt;
    }
    file.close();
    return path;
}

QString clipFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(u"clips"_s);
}

} // namespace varnesk
