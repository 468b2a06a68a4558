/*
 * Turns pointer, key and toolbar input into changes of one OverlayState owned by the caller, and
 * reports when the page closes and with what region. Hovering proposes a window frame, a drag
 * draws a rectangle, and the release fixes one of them as the selection, which a double press,
 * Enter or the toolbar then confirms. State and layout use logical pixels; dpr converts to and
 * from physical ones. The label and toolbar positions depend just on the rectangle and the page
 * size.
 */
#include "features/media/overlayrules.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace varnesk {

namespace {

QRectF scaled(QRectF r, qreal factor)
{
    return QRectF(QPointF(r.left() * factor, r.top() * factor),
                  QPointF(r.right() * factor, r.bottom() * factor));
}

bool insideHalfOpen(QRectF r, QPointF p)
{
    // Unlike QRectF::contains, the right and bottom edges count as outside.
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

OverlayOutcome confirm(const OverlayState &state, qreal dpr)
{
    if (!state.selection)
        return {};
    return {true, scaled(*state.selection, dpr)};
}

// Cancels in two steps: the first drops the selection and keeps the page open, the next closes it
// without a result.
OverlayOutcome cancelStep(OverlayState &state)
{
    if (!state.selection)
        return {true, std::nullopt};
    // No highlight until the pointer moves again.
    state.selection.reset();
    state.hover.reset();
    return {};
}

OverlayOutcome pressWithSelection(OverlayState &state, const OverlayEvent &event, qreal dpr)
{
    // Copied before being overwritten, because this press becomes the reference for the next one
    // even when it confirms nothing. The press that began the selection is not recorded here, so
    // confirming takes two further presses.
    const std::optional<qint64> previousMs = state.lastPressMs;
    const QPointF previousPosition = state.lastPressPosition;
    state.lastPressMs = event.timeMs;
    state.lastPressPosition = event.position;
    // Presses at 1000 and 1350 ms still pair up; at 1351 ms the second starts a new pair.
    if (!previousMs || event.timeMs - *previousMs > overlay::doubleClickMs)
        return {};
    if (QLineF(previousPosition, event.position).length() > overlay::doubleClickDistance)
        return {};
    if (!insideHalfOpen(*state.selection, event.position))
        return {};
    state.lastPressMs.reset();
    return confirm(state, dpr);
}

} // namespace

OverlayOutcome applyOverlayInput(OverlayState &state, const OverlayEvent &event, qreal dpr,
                                 const OverlayFrameLookup &frameAt)
{
    if (!state.loaded)
        return {};
    switch (event.input) {
    case OverlayInput::SecondaryPress:
    case OverlayInput::Escape:
    case OverlayInput::ToolbarCancel:
        return cancelStep(state);
    case OverlayInput::Enter:
    case OverlayInput::ToolbarConfirm:
        return confirm(state, dpr);
    case OverlayInput::Press:
        if (state.selection)
            return pressWithSelection(state, event, dpr);
        state.dragStart = event.position;
        state.dragRect.reset();
        return {};
    case OverlayInput::DragMove:
        if (state.dragStart && !state.selection) {
            const QRectF spanned = QRectF(*state.dragStart, event.position).normalized();
            // Both sides must reach the minimum, so 200 x 2 is ignored. A drag that shrinks below
            // it keeps its last accepted rectangle.
            if (std::min(spanned.width(), spanned.height()) >= overlay::minimumDragSide)
                state.dragRect = spanned;
        }
        return {};
    case OverlayInput::Release:
        if (!state.selection) {
            // A click without a real drag takes the hovered frame. With neither, the selection
            // stays empty and the next press starts afresh.
            state.selection = state.dragRect ? state.dragRect : state.hover;
            state.dragStart.reset();
            state.dragRect.reset();
        }
        return {};
    case OverlayInput::Hover:
        if (!state.selection && !state.dragStart && frameAt) {
            const std::optional<QRectF> frame = frameAt(event.position);
            if (frame != state.hover)
                state.hover = frame;
        }
        return {};
    }
    return {};
}

std::optional<QRectF> overlayShownRect(const OverlayState &state)
{
    if (state.dragRect)
        return state.dragRect;
    if (state.selection)
        return state.selection;
    return state.hover;
}

QString overlaySizeLabelText(QRectF rect, qreal dpr)
{
    return QString::number(std::lround(rect.width() * dpr)) + u" × "_s
        + QString::number(std::lround(rect.height() * dpr));
}

QPointF overlaySizeLabelPosition(QRectF rect, QSizeF page)
{
    // The inner max keeps the upper bound from falling below 0 on a page narrower than the label,
    // which std::clamp does not allow.
    const qreal left = std::clamp(rect.left(), 0.0,
                                  std::max(0.0, page.width() - overlay::sizeLabelWidth));
    const qreal above = rect.top() - 28;
    // A top of 10 would put the label at -18, so it goes inside the rectangle at 14.
    return {left, above < 0 ? rect.top() + 4 : above};
}

QPointF overlayToolbarPosition(QRectF selection, QSizeF page)
{
    const QSizeF box = overlay::toolbarSize;
    const qreal left = std::clamp(selection.right() - box.width(), 0.0,
                                  std::max(0.0, page.width() - box.width()));
    qreal top = selection.bottom() + 8;
    // On a page 800 high, a selection from 100 to 780 would end the toolbar at 828, so it moves
    // above, to 52.
    if (top + box.height() > page.height())
        top = selection.top() - 48;
    top = std::clamp(top, 0.0, std::max(0.0, page.height() - box.height()));
    return {left, top};
}

QRectF logicalFromPhysical(QRectF physical, qreal dpr)
{
    return scaled(physical, 1 / dpr);
}

} // namespace varnesk
