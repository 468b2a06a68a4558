#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>

namespace varnesk {

// An image of the application's resources or of a local file drawn into the item's area,
// clipped to an ellipse (a circle when the item is square) or, with a radius of 0 or more, to a
// rectangle with corners of that radius. Painted in software, so it needs no shader.
// sourceWidth above 0 decodes the file at that width (height in proportion), not at full size.
class RoundedImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY radiusChanged)
    Q_PROPERTY(int sourceWidth READ sourceWidth WRITE setSourceWidth NOTIFY sourceChanged)
    // A source was given and gave no image.
    Q_PROPERTY(bool broken READ broken NOTIFY sourceChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY sourceChanged)

public:
    enum FillMode { Stretch, PreserveAspectCrop, PreserveAspectFit };
    Q_ENUM(FillMode)

    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);
    int sourceWidth() const { return m_sourceWidth; }
    void setSourceWidth(int width);
    bool broken() const { return !m_source.isEmpty() && m_image.isNull(); }
    QSize imageSize() const { return m_image.size(); }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();

private:
    void load();

    QUrl m_source;
    QImage m_image;
    qreal m_radius = -1;
    FillMode m_fillMode = Stretch;
    int m_sourceWidth = 0;
};

} // namespace varnesk
