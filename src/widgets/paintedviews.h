#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>

namespace varnesk {

// An image of the application's resources drawn into the item's area clipped to an ellipse
// (a circle when the item is square). Painted in software, so it needs no shader.
class RoundedImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();

private:
    QUrl m_source;
    QImage m_image;
};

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
