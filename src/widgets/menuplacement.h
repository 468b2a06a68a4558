#pragma once

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QSizeF>

namespace varnesk {

// Where a pop-up menu of the given size, opened at anchor, stands inside an area of the given
// size, as desktop menus place themselves: its top-left corner at the anchor; on an axis where
// it would cross the far edge, flipped to end at the anchor when it fits before it, else pushed
// back against the far edge; a menu longer than the area starts at the area's near edge.
QPointF menuPosition(QPointF anchor, QSizeF menu, QSizeF area);

// The placement rule for the views.
class MenuPlacement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QPointF position(QPointF anchor, QSizeF menu, QSizeF area) const
    {
        return menuPosition(anchor, menu, area);
    }
};

} // namespace varnesk
