/*
 * Draws the capture and its selection in layers: black page, scaled image, dimming with a hole,
 * outline. It keeps no drawing state of its own but reads the view model at each paint, and the
 * model's changed signal schedules the next one.
 */
#include "features/media/screenshotoverlaypainter.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

const QColor dimColour = QColor::fromRgba(0x66000000);
const QColor outlineColour = QColor::fromRgba(0xFF07C160);

} // namespace

ScreenshotOverlayPainter::ScreenshotOverlayPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void ScreenshotOverlayPainter::setModel(ScreenshotOverlayViewModel *model)
{
    if (model == m_model)
        return;
    // Only one model may drive repaints, so the previous connection goes before the new one is
    // made.
    disconnect(m_connection);
    m_model = model;
    if (model)
        m_connection = connect(model, &ScreenshotOverlayViewModel::changed, this, [this] { update(); });
    Q_EMIT modelChanged();
    // Needed for a null model too, so that the old picture gives way to plain black.
    update();
}

void ScreenshotOverlayPainter::paint(QPainter *painter)
{
    const QRectF page = boundingRect();
    painter->fillRect(page, Qt::black);
    if (!m_model || !m_model->loaded())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(page, m_model->image());
    const auto shown = overlayShownRect(m_model->state());
    // The dimming layer with the shown rectangle left out, so the capture shows through it.
    QPainterPath dim;
    // With nothing shown, the whole page stays dimmed.
    dim.addRect(page);
    if (shown) {
        QPainterPath hole;
        hole.addRect(*shown);
        dim = dim.subtracted(hole);
    }
    painter->fillPath(dim, dimColour);
    if (shown) {
        painter->setPen(QPen(outlineColour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(*shown);
    }
}

} // namespace varnesk
