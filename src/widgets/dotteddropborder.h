#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace varnesk {

// A 1 px dashed frame with rounded corners (radius 12) around the item's area: dashes of 6 px
// and gaps of 4 px along each contour from its start, the last dash cut at the contour's end.
class DottedDropBorder : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    static constexpr qreal radius = 12;
    static constexpr qreal dash = 6;
    static constexpr qreal gap = 4;

    explicit DottedDropBorder(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::gray;
};

} // namespace varnesk
