#pragma once

#include "platform/windowframes.h"

#include <QPoint>
#include <QSet>

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <vector>

namespace varnesk {

// The top-level windows of an X11 screen from the window manager's stacking list
// (_NET_CLIENT_LIST_STACKING), or from the root's children where no manager keeps one. Frames
// include the manager's decoration (_NET_FRAME_EXTENTS) and leave out client-side shadows
// (_GTK_FRAME_EXTENTS). A query runs in three stages (the list, where each window lies, then what
// decides whether those that may hold the point count); each stage sends all its requests before
// it reads the first reply, so a hover costs three round trips whatever the number of windows.
// Nothing is cached between queries.
class XcbWindowFrames : public IWindowFrames
{
public:
    struct Own
    {
        quint32 pid = 0;
        QSet<xcb_window_t> windows;
    };

    // origin: the primary screen's top-left corner in root pixels. own: read on every query,
    // since this process's windows come and go.
    XcbWindowFrames(xcb_connection_t *connection, xcb_window_t root, QPoint origin,
                    std::function<Own()> own);

    QList<WindowCandidate> candidates() override;
    QList<WindowCandidate> candidatesAt(QPoint point) override;

private:
    // Every listed window with point empty; else those whose frame may contain it.
    QList<WindowCandidate> query(std::optional<QPoint> point);

    enum Atom {
        ClientListStacking, CurrentDesktop, WmState, WmStateHidden, WmPid, WmWindowType,
        TypeUtility, TypeToolbar, TypeDesktop, TypeDock, WmDesktop, FrameExtents,
        GtkFrameExtents, AtomCount
    };

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    QPoint m_origin;
    std::function<Own()> m_own;
    std::vector<xcb_atom_t> m_atoms;
    bool m_hasShape = false;
};

} // namespace varnesk
