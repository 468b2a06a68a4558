#include "desktop/mediaplatform.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPixmap>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

bool isX11()
{
    return QGuiApplication::platformName() == u"xcb"_s;
}

// Grabs the primary screen through Qt, in the screen's physical pixels.
class PrimaryScreenCapture : public IScreenCapture
{
public:
    QByteArray capturePrimaryScreenPng() override;
};

// The application's clipboard through QClipboard.
class SystemImageClipboard : public IImageClipboard
{
public:
    bool writeImage(const QByteArray &encoded) override;
};

QByteArray PrimaryScreenCapture::capturePrimaryScreenPng()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap grab = screen ? screen->grabWindow(0) : QPixmap();
    QByteArray png;
    if (!grab.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        grab.toImage().save(&buffer, "PNG");
    }
    if (png.isEmpty())
        throw StateError(u"screen capture produced no image"_s);
    return png;
}

bool SystemImageClipboard::writeImage(const QByteArray &encoded)
{
    const QMimeType type = QMimeDatabase().mimeTypeForData(encoded);
    if (!type.name().startsWith(u"image/"_s))
        return false;
    const QImage image = QImage::fromData(encoded);
    if (image.isNull())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto *data = new QMimeData;
    // The bytes as they are first, so a program asking for this very type gets the file's bytes.
    data->setData(type.name(), encoded);
    data->setImageData(image);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // Platforms without a selection owner (offscreen) hand back the very object that was set.
    return clipboard->ownsClipboard() || clipboard->mimeData(QClipboard::Clipboard) == data;
}

} // namespace

std::unique_ptr<IWindowFrames> createXcbWindowFrames();

std::unique_ptr<IScreenCapture> createScreenCapture()
{
    if (isX11())
        return std::make_unique<PrimaryScreenCapture>();
    return std::make_unique<NullScreenCapture>();
}

std::unique_ptr<IImageClipboard> createImageClipboard()
{
    // The offscreen platform keeps a clipboard of its own, which tests read back.
    if (QGuiApplication::clipboard())
        return std::make_unique<SystemImageClipboard>();
    return std::make_unique<NullImageClipboard>();
}

std::unique_ptr<IWindowFrames> createWindowFrames()
{
    if (isX11())
        if (auto frames = createXcbWindowFrames())
            return frames;
    return std::make_unique<NullWindowFrames>();
}

} // namespace varnesk
