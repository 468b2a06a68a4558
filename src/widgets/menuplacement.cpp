/*
 * Works out each axis of the position on its own, so a menu can flip horizontally while it keeps
 * its place vertically.
 */
#include "widgets/menuplacement.h"

#include <algorithm>

namespace varnesk {

namespace {

qreal placeOnAxis(qreal anchor, qreal length, qreal extent)
{
    if (length >= extent)
        return 0;
    const qreal at = std::clamp(anchor, qreal(0), extent);
    if (at + length <= extent)
        return at;
    // With extent 100 and length 30, anchor 90 gives 60.
    if (at - length >= 0)
        return at - length;
    return extent - length;
}

} // namespace

QPointF menuPosition(QPointF anchor, QSizeF menu, QSizeF area)
{
    return {placeOnAxis(anchor.x(), menu.width(), area.width()),
            placeOnAxis(anchor.y(), menu.height(), area.height())};
}

} // namespace varnesk
