/*
 * Decodes an image when its source or decode width changes and paints the kept result through an
 * elliptical or rounded clip. Both of those setters go through load(), which replaces the image
 * and announces the change, while radius and fill mode only repaint. A failed load leaves a null
 * image, which paint() skips.
 */
#include "widgets/roundedimage.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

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
    load();
}

void RoundedImage::setSourceWidth(int width)
{
    if (width == m_sourceWidth)
        return;
    m_sourceWidth = width;
    load();
}

void RoundedImage::load()
{
    // Cleared first, so a source that is refused below doesn't leave the former picture on show.
    m_image = QImage();
    // Only the application's own files: a view never hands a peer's address in here.
    if (m_source.scheme() == u"qrc"_s || m_source.isLocalFile()) {
        QImageReader reader(resourcePath(m_source));
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // Without a known size the file is decoded at full size. A 400 x 300 file with sourceWidth
        // 100 decodes to 100 x 75; the height stays at least 1 for very flat images.
        if (m_sourceWidth > 0 && full.width() > 0 && full.height() > 0)
            reader.setScaledSize(QSize(m_sourceWidth,
                                       std::max(1, int(std::lround(double(full.height())
                                                                   * m_sourceWidth / full.width())))));
        m_image = reader.read();
    }
    // Sent after the decode because broken and imageSize notify through it too.
    Q_EMIT sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    // The fillMode property names this signal as its notifier.
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF area = boundingRect();
    QPainterPath clip;
    if (m_radius < 0)
        clip.addEllipse(area);
    else
        clip.addRoundedRect(area, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    QRectF target = area;
    // A crop target overflows the area and the clip trims it: a 200 x 100 image in a 50 x 50 area
    // gets a 100 x 50 target starting at x = -25.
    if (m_fillMode != Stretch) {
        const Qt::AspectRatioMode mode = m_fillMode == PreserveAspectCrop
            ? Qt::KeepAspectRatioByExpanding
            : Qt::KeepAspectRatio;
        target.setSize(QSizeF(m_image.size()).scaled(area.size(), mode));
        target.moveCenter(area.center());
    }
    painter->drawImage(target, m_image);
}

} // namespace varnesk
