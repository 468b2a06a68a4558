#include "widgets/paintedviews.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QString resourcePath(const QUrl &url)
{
    if (url.scheme() == u"qrc"_s)
        return u":"_s + url.path();
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

RoundedImage::RoundedImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Only the application's own files: a view never hands a peer's address in here.
    m_image = source.scheme() == u"qrc"_s || source.isLocalFile() ? QImage(resourcePath(source))
                                                                   : QImage();
    Q_EMIT sourceChanged();
    update();
}

void RoundedImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF area = boundingRect();
    QPainterPath clip;
    clip.addEllipse(area);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(area, m_image);
}

DottedDropBorder::DottedDropBorder(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DottedDropBorder::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void DottedDropBorder::paint(QPainter *painter)
{
    // The line's centre runs half a pixel inside, so the whole 1 px stroke stays in the item.
    const QRectF area = boundingRect().adjusted(0.5, 0.5, -0.5, -0.5);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QPainterPath outline;
    outline.addRoundedRect(area, radius, radius);
    QPen pen(m_color, 1);
    pen.setCapStyle(Qt::FlatCap);
    // Pattern lengths count in pen widths; the width is 1.
    pen.setDashPattern({dash, gap});
    pen.setDashOffset(0);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
}

} // namespace varnesk
