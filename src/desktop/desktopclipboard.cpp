/*
 * Reads file paths, images and text from the system clipboard and puts text on it. The two mime
 * functions work on any QMimeData; the class methods fetch the clipboard's data and pass it to
 * them.
 */
#include "desktop/desktopclipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace varnesk {

QStringList mimeFilePaths(const QMimeData &data)
{
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    // URLs that are not local files are left out, so the list can be shorter than the URLs or
    // empty.
    for (const QUrl &url : data.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

QByteArray mimeImagePng(const QMimeData &data)
{
    // Ready PNG bytes come first, which avoids encoding again; an offered format without data
    // falls through to the decoded image.
    if (data.hasFormat(u"image/png"_s)) {
        const QByteArray png = data.data(u"image/png"_s);
        if (!png.isEmpty())
            return png;
    }
    if (!data.hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

QStringList DesktopClipboard::filePaths()
{
    // The clipboard may have no data object, which counts as empty.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data ? mimeFilePaths(*data) : QStringList();
}

QByteArray DesktopClipboard::imagePng()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data ? mimeImagePng(*data) : QByteArray();
}

QString DesktopClipboard::text()
{
    return QGuiApplication::clipboard()->text();
}

void DesktopClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void installDesktopClipboard(PlatformRegistry &registry)
{
    registry.setClipboard(std::make_shared<DesktopClipboard>());
}

} // namespace varnesk
