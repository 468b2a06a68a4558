#include "widgets/dotteddropborder.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace varnesk {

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
