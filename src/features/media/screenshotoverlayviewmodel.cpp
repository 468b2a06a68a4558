/*
 * Holds the state of the region overlay and turns raw pointer, key and toolbar input into one
 * result. Every input goes through apply, which lets the overlay rules work on the shared state
 * and then emits either finished, once, or changed if the state differs. Positions and labels are
 * computed from that state on request, so changed is enough to refresh them. Texts follow the
 * locale through a separate signal.
 */
#include "features/media/screenshotoverlayviewmodel.h"

#include "features/common/localetexts.h"
#include "gen/textkeys.h"
#include "i18n/localesettings.h"
#include "i18n/translations.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

ScreenshotOverlayTexts ScreenshotOverlayTexts::from(const Translations &texts)
{
    return {
        .title = texts.text(TextKey::chatScreenshot),
        .cancel = texts.text(TextKey::generalCancel),
        .confirm = texts.text(TextKey::generalConfirm),
    };
}

ScreenshotOverlayViewModel::ScreenshotOverlayViewModel(QByteArray png, std::shared_ptr<IWindowFrames> frames,
                                               Clock clock, QObject *parent)
    : QObject(parent)
    , m_png(std::move(png))
    , m_frames(std::move(frames))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    // After the page's first frame, so it shows its black background while the image decodes.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, with the model as context, so it is dropped if the model dies
        // first.
        m_image = QImage::fromData(m_png, "PNG");
        m_state.loaded = true;
        Q_EMIT changed();
    });
}

void ScreenshotOverlayViewModel::setLocale(LocaleSettings *locale)
{
    // Texts have their own signal, so a language change does not make listeners of changed repaint
    // the capture.
    moveToLocale(this, m_locale, locale, &ScreenshotOverlayViewModel::textsChanged);
}

ScreenshotOverlayTexts ScreenshotOverlayViewModel::texts() const
{
    return ScreenshotOverlayTexts::from(translationsOf(m_locale));
}

void ScreenshotOverlayViewModel::setDevicePixelRatio(qreal dpr)
{
    // Keeps the last valid ratio when a zero or negative one arrives, and ignores differences that
    // are mere rounding.
    if (dpr <= 0 || qFuzzyCompare(dpr, m_dpr))
        return;
    m_dpr = dpr;
    Q_EMIT changed();
}

void ScreenshotOverlayViewModel::setPageSize(QSizeF size)
{
    if (size == m_pageSize)
        return;
    m_pageSize = size;
    Q_EMIT changed();
}

QString ScreenshotOverlayViewModel::sizeText() const
{
    const auto shown = overlayShownRect(m_state);
    return shown ? overlaySizeLabelText(*shown, m_dpr) : QString();
}

QPointF ScreenshotOverlayViewModel::sizeLabelPosition() const
{
    const auto shown = overlayShownRect(m_state);
    return shown ? overlaySizeLabelPosition(*shown, m_pageSize) : QPointF();
}

QPointF ScreenshotOverlayViewModel::toolbarPosition() const
{
    return m_state.selection ? overlayToolbarPosition(*m_state.selection, m_pageSize) : QPointF();
}

void ScreenshotOverlayViewModel::apply(OverlayInput input, QPointF position)
{
    if (m_closed)
        return;
    // Compared with the state after the input, to tell whether anything changed.
    const OverlayState before = m_state;
    const qreal dpr = m_dpr;
    const OverlayFrameLookup lookup = [this, dpr](QPointF point) -> std::optional<QRectF> {
        if (!m_frames)
            return std::nullopt;
        // Logical to physical: at a ratio of 1.5, (10.5, 7) becomes (15.75, 10.5) and then pixel
        // (15, 10).
        const auto frame = m_frames->windowFrameAtPhysicalPoint(
            QPoint(int(std::floor(point.x() * dpr)), int(std::floor(point.y() * dpr))));
        if (!frame)
            return std::nullopt;
        // The frame is converted back, because the state is kept in the page's logical units.
        return logicalFromPhysical(QRectF(*frame), dpr);
    };
    const OverlayOutcome outcome =
        applyOverlayInput(m_state, {input, position, m_clock()}, m_dpr, lookup);
    if (outcome.closed) {
        // Must precede finished, whose receivers read the result; input arriving from then on is
        // ignored.
        m_closed = true;
        m_result = outcome.result;
        Q_EMIT finished();
        return;
    }
    // The page redraws only when what it shows changed.
    if (!(m_state == before))
        Q_EMIT changed();
}

void ScreenshotOverlayViewModel::press(qreal x, qreal y, int buttons)
{
    // Tests for the right button's bit, so it counts even when other buttons are held too.
    apply(buttons & Qt::RightButton ? OverlayInput::SecondaryPress : OverlayInput::Press, {x, y});
}

void ScreenshotOverlayViewModel::move(qreal x, qreal y, int buttons)
{
    apply(buttons != Qt::NoButton ? OverlayInput::DragMove : OverlayInput::Hover, {x, y});
}

void ScreenshotOverlayViewModel::release(qreal x, qreal y)
{
    apply(OverlayInput::Release, {x, y});
}

void ScreenshotOverlayViewModel::key(int key)
{
    if (key == Qt::Key_Escape)
        apply(OverlayInput::Escape, {});
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        apply(OverlayInput::Enter, {});
}

void ScreenshotOverlayViewModel::confirm()
{
    apply(OverlayInput::ToolbarConfirm, {});
}

void ScreenshotOverlayViewModel::cancel()
{
    // Harmless after closing: apply returns early and an earlier result is kept.
    apply(OverlayInput::ToolbarCancel, {});
}

} // namespace varnesk
