#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace varnesk {

// What the region overlay holds between inputs, in logical pixels of the overlay's window.
struct OverlayState
{
    bool loaded = false;
    std::optional<QRectF> hover;
    std::optional<QPointF> dragStart;
    std::optional<QRectF> dragRect;
    std::optional<QRectF> selection;
    std::optional<qint64> lastPressMs;
    QPointF lastPressPosition;

    bool operator==(const OverlayState &) const = default;
};

enum class OverlayInput {
    Press,          // primary (or middle) button
    SecondaryPress, // any press whose buttons include the secondary one
    DragMove,       // a move with a button held
    Release,
    Hover,          // a move without a button
    Escape,
    Enter,          // Return or the keypad's Enter
    ToolbarConfirm,
    ToolbarCancel,
};

struct OverlayEvent
{
    OverlayInput input = OverlayInput::Hover;
    QPointF position;
    qint64 timeMs = 0;
};

// The page closes with the selection in physical pixels, or with none when cancelled.
struct OverlayOutcome
{
    bool closed = false;
    std::optional<QRectF> result;

    bool operator==(const OverlayOutcome &) const = default;
};

namespace overlay {
constexpr qreal minimumDragSide = 3;
constexpr qint64 doubleClickMs = 350;
constexpr qreal doubleClickDistance = 32;
constexpr qreal sizeLabelWidth = 96;
constexpr QSizeF toolbarSize{104, 40};
} // namespace overlay

// The window frame under a logical point, in logical pixels, or none.
using OverlayFrameLookup = std::function<std::optional<QRectF>(QPointF)>;

// Applies one input. The lookup is asked only for a hover with neither selection nor drag.
OverlayOutcome applyOverlayInput(OverlayState &state, const OverlayEvent &event, qreal dpr,
                                 const OverlayFrameLookup &frameAt);

// The drag rectangle, else the selection, else the hover rectangle.
std::optional<QRectF> overlayShownRect(const OverlayState &state);

// "W × H" in physical pixels.
QString overlaySizeLabelText(QRectF rect, qreal dpr);
// Top-left corners of the size label and of the confirm toolbar on a page of the given size.
QPointF overlaySizeLabelPosition(QRectF rect, QSizeF page);
QPointF overlayToolbarPosition(QRectF selection, QSizeF page);

// A physical frame in logical pixels, each edge divided by dpr.
QRectF logicalFromPhysical(QRectF physical, qreal dpr);

} // namespace varnesk
