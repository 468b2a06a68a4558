/*
 * Cuts a rectangle out of a PNG and encodes it as a new one, throwing StateError when there is
 * nothing to cut or the encoder gives nothing.
 */
#include "desktop/croppng.h"

#include "framework/errors.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

QByteArray cropPng(const QByteArray &png, QRectF region)
{
    const QImage image = QImage::fromData(png, "PNG");
    const QRectF cut = region.intersected(QRectF(0, 0, image.width(), image.height()));
    if (image.isNull() || cut.width() < 1 || cut.height() < 1)
        throw StateError(u"crop region outside the image"_s);
    // Fractional sizes round to the nearest pixel: 10.4 by 20.6 gives 10 by 21.
    const QSize size(int(std::lround(cut.width())), int(std::lround(cut.height())));
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        // Source mode writes the pixels with their alpha instead of blending them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(QPointF(0, 0), cut.size()), image, cut);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    if (out.isEmpty())
        throw StateError(u"failed to encode cropped image"_s);
    return out;
}

} // namespace varnesk
