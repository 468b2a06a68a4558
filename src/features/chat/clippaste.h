#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnesk {

class IClipboard;

// What a paste into the send bar takes from the clipboard, first match wins: copied files, then
// an image, then plain text.
struct ClipboardPaste
{
    enum class Kind { nothing, files, image, text };

    Kind kind = Kind::nothing;
    QStringList paths;
    QByteArray png;
    QString text;

    bool operator==(const ClipboardPaste &) const = default;
};

ClipboardPaste readPaste(IClipboard &clipboard);

// Writes a pasted image into `folder` (made private to this user) as a new file named after
// the time; none when the folder or the file cannot be made. An existing file or link under
// that name is never written through.
std::optional<QString> storeClip(const QByteArray &png, const QString &folder, qint64 msSinceEpoch);

// The folder pasted images go to: "clips" in the application's cache.
QString clipFolder();

} // namespace varnesk
