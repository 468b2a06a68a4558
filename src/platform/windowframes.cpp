/*
 * Finds the window under a point by walking the stacking order from the top and taking the first
 * frame that passes both the filter and the hit test.
 */
#include "platform/windowframes.h"

namespace varnesk {

namespace {

constexpr int minimumFrameSide = 8;

} // namespace

bool isFrameCandidate(const WindowCandidate &candidate)
{
    return !candidate.hidden && !candidate.own && !candidate.clickThrough
        && !candidate.otherDesktop && candidate.kind == WindowCandidate::Kind::Normal
        && candidate.frame.width() >= minimumFrameSide
        && candidate.frame.height() >= minimumFrameSide;
}

// A frame at x = 0 with width 10 holds x = 9 but not x = 10, which belongs to a neighbour starting
// there.
bool frameContains(const QRect &f, QPoint point)
{
    // Half-open on purpose: QRect::contains counts the right and bottom edge pixels in.
    return point.x() >= f.x() && point.x() < f.x() + f.width() && point.y() >= f.y()
        && point.y() < f.y() + f.height();
}

std::optional<QRect> pickFrame(const QList<WindowCandidate> &topDown, QPoint point)
{
    // A window that fails the filter does not block the search: under a click-through window, the
    // ordinary one below is picked.
    for (const WindowCandidate &candidate : topDown)
        if (isFrameCandidate(candidate) && frameContains(candidate.frame, point))
            return candidate.frame;
    return std::nullopt;
}

} // namespace varnesk
