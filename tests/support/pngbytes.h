#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace varnesk::test {

// A picture of one colour as PNG bytes, as a program copies or captures one. For tests that
// link Gui.
inline QByteArray pngBytes(QSize size, QColor fill = Qt::darkGreen)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace varnesk::test
