#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

namespace varnesk {

// A top-level window as the window system lists it, with what decides whether the screenshot
// overlay may highlight it. The frame is in physical pixels from the primary screen's origin.
struct WindowCandidate
{
    enum class Kind { Normal, Tool, Desktop, Dock };

    QRect frame;
    Kind kind = Kind::Normal;
    bool hidden = false;       // minimised, or hidden by the window manager
    bool own = false;          // a window of this process
    bool clickThrough = false; // takes no input, so a click goes to what lies below
    bool otherDesktop = false; // on a virtual desktop that is not shown

    bool operator==(const WindowCandidate &) const = default;
};

// Whether the candidate may be highlighted at all: shown, another program's, taking input, an
// ordinary window (no tool window, desktop or panel) on the current desktop, at least 8 x 8.
bool isFrameCandidate(const WindowCandidate &candidate);

// Left and top edges are inside, right and bottom edges outside.
bool frameContains(const QRect &frame, QPoint point);

// The frame of the first qualifying candidate, top of the stacking order first, that contains
// point (frameContains).
std::optional<QRect> pickFrame(const QList<WindowCandidate> &topDown, QPoint point);

// The top-level windows of the screen, top of the stacking order first.
class IWindowFrames
{
public:
    virtual ~IWindowFrames() = default;
    virtual QList<WindowCandidate> candidates() = 0;
    // The same for a query at point: a backend may leave out the windows whose frame cannot
    // contain it, so that a hover asks the window system less.
    virtual QList<WindowCandidate> candidatesAt(QPoint) { return candidates(); }

    std::optional<QRect> windowFrameAtPhysicalPoint(QPoint point)
    {
        return pickFrame(candidatesAt(point), point);
    }
};

// Where windows cannot be listed: the overlay highlights nothing and only drags select.
class NullWindowFrames : public IWindowFrames
{
public:
    QList<WindowCandidate> candidates() override { return {}; }
};

} // namespace varnesk
