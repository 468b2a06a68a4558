/*
 * Reads a whole image file and passes its bytes to a clipboard, with a file that cannot be read
 * giving false.
 */
#include "desktop/imageclipboardwriter.h"

#include "desktop/mediaplatform.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace varnesk {

QCoro::Task<bool> writeImageFileToClipboard(QString path, std::shared_ptr<IImageClipboard> clipboard)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so this keeps a partial image off the
    // clipboard.
    if (file.error() != QFileDevice::NoError)
        co_return false;
    if (!clipboard)
        clipboard = createImageClipboard();
    co_return clipboard->writeImage(bytes);
}

const Provider<ImageClipboardWriter> imageClipboardWriterProvider(
    u"imageClipboardWriterProvider"_s, [](Ref) -> ImageClipboardWriter {
        return [](QString path) { return writeImageFileToClipboard(std::move(path)); };
    });

} // namespace varnesk
