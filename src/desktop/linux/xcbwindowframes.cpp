/*
 * Lists the windows on an X11 screen from top to bottom, with their visible frames and the facts
 * that decide whether each may be picked. query() works in stages: it reads the window list, then
 * where each window lies, then the details of those that remain. Each stage sends all its requests
 * before it reads a reply, so the cost is a few round trips and not several per window. Frames are
 * worked out in root pixels and handed out relative to m_origin.
 */
#include "desktop/linux/xcbwindowframes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformscreen.h>

#include <xcb/shape.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace varnesk {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A name's position here is its index in m_atoms, so the order must agree with the index constants
// that query() uses.
constexpr std::array atomNames{
    "_NET_CLIENT_LIST_STACKING", "_NET_CURRENT_DESKTOP", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_DESKTOP", "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS"};

constexpr quint32 allDesktops = 0xFFFFFFFF;
// Counted in units of four bytes, so up to 4096 window ids of the stacking list are read.
constexpr quint32 propertyLongs = 4096;

// Only sends the request; values32() waits for the reply. The window, name and type go out
// together with the limit on 32-bit units.
xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type, quint32 longs)
{
    return xcb_get_property(c, 0, window, name, type, 0, longs);
}

// The values of a 32-bit property, empty when it is missing or of another form.
std::vector<quint32> values32(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes give 4 values.
    return std::vector<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// Left, right, top, bottom, as both extents properties hold them.
struct Extents
{
    int left = 0, right = 0, top = 0, bottom = 0;
};

Extents extentsOf(const std::vector<quint32> &v)
{
    // A missing or short property means no extents, and the zeros leave a rectangle as it is.
    if (v.size() < 4)
        return {};
    return {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

// Where a window lies: asked of every listed window.
struct PlaceCookies
{
    xcb_window_t window;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t frame;
};

// What decides whether it counts: asked only of the windows that may hold the point.
struct DetailCookies
{
    xcb_window_t window;
    QRect decorated; // in root pixels, with the manager's decoration
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_property_cookie_t state{}, pid{}, type{}, desktop{}, gtkFrame{};
    std::optional<xcb_shape_get_rectangles_cookie_t> input{};
};

} // namespace

XcbWindowFrames::XcbWindowFrames(xcb_connection_t *connection, xcb_window_t root, QPoint origin,
                                 std::function<Own()> own)
    : m_connection(connection)
    , m_root(root)
    , m_origin(origin)
    , m_own(std::move(own))
{
    // All names are sent before the first reply is read, so they share one round trip.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char *name : atomNames)
        cookies.push_back(xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name));
    for (const auto &cookie : cookies) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        // A failed reply still takes its place in the list, or every later index would point at
        // the wrong atom.
        m_atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    // This reply belongs to the connection and must not be freed, hence the plain pointer.
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    m_hasShape = shape && shape->present;
}

QList<WindowCandidate> XcbWindowFrames::candidates()
{
    // Without a point no window is filtered out by place.
    return query(std::nullopt);
}

QList<WindowCandidate> XcbWindowFrames::candidatesAt(QPoint point)
{
    return query(point);
}

QList<WindowCandidate> XcbWindowFrames::query(std::optional<QPoint> point)
{
    xcb_connection_t *c = m_connection;
    const auto stackingCookie = askProperty(c, m_root, m_atoms[ClientListStacking],
                                            XCB_ATOM_WINDOW, propertyLongs);
    const auto currentCookie = askProperty(c, m_root, m_atoms[CurrentDesktop], XCB_ATOM_CARDINAL, 1);
    const auto treeCookie = xcb_query_tree(c, m_root);

    std::vector<xcb_window_t> topDown;
    const std::vector<quint32> stacking = values32(c, stackingCookie);
    const std::vector<quint32> current = values32(c, currentCookie);
    // Read even when the stacking list is used, so that the reply is taken from the connection and
    // freed.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    // Both lists run bottom to top.
    const bool managed = !stacking.empty();
    if (managed) {
        // Reversed, so the topmost window comes first and the result keeps that order.
        topDown.assign(stacking.rbegin(), stacking.rend());
    } else if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = count - 1; i >= 0; --i)
            topDown.push_back(children[i]);
    }

    std::vector<PlaceCookies> placing;
    placing.reserve(topDown.size());
    // A window's own geometry is relative to its parent, which may be a frame of the window
    // manager; translating its corner (0, 0) gives the place on the root window.
    for (const xcb_window_t w : topDown)
        placing.push_back({w, xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, m_root, 0, 0),
                           askProperty(c, w, m_atoms[FrameExtents], XCB_ATOM_CARDINAL, 4)});

    // Every reply of a stage is read before the next stage's requests go out, and only windows
    // whose decorated frame holds the point get the second stage: client-side shadows only
    // narrow a frame, so none is left out that could be picked.
    std::vector<DetailCookies> asked;
    asked.reserve(placing.size());
    for (const PlaceCookies &k : placing) {
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, k.position, nullptr));
        // Read before the check below, so that a skipped window leaves no reply behind.
        const Extents decoration = extentsOf(values32(c, k.frame));
        // A window gone between the list and its replies has no geometry.
        if (!geometry || !position)
            continue;
        QRect rect(position->dst_x, position->dst_y, geometry->width, geometry->height);
        // Grows the client area by the decoration: 800 by 600 at (100, 130) with 1 left, 1 right,
        // 30 top and 1 bottom becomes 802 by 631 at (99, 100).
        rect.adjust(-decoration.left, -decoration.top, decoration.right, decoration.bottom);
        // The point is relative to m_origin, so a shifted copy is compared while rect itself stays
        // in root pixels.
        if (point && !frameContains(rect.translated(-m_origin), *point))
            continue;
        asked.push_back({k.window, rect});
    }
    for (DetailCookies &k : asked) {
        const xcb_window_t w = k.window;
        k.attributes = xcb_get_window_attributes(c, w);
        k.state = askProperty(c, w, m_atoms[WmState], XCB_ATOM_ATOM, 64);
        k.pid = askProperty(c, w, m_atoms[WmPid], XCB_ATOM_CARDINAL, 1);
        k.type = askProperty(c, w, m_atoms[WmWindowType], XCB_ATOM_ATOM, 64);
        k.desktop = askProperty(c, w, m_atoms[WmDesktop], XCB_ATOM_CARDINAL, 1);
        k.gtkFrame = askProperty(c, w, m_atoms[GtkFrameExtents], XCB_ATOM_CARDINAL, 4);
        // Asked only when the server has the SHAPE extension; otherwise the cookie stays empty and
        // the window counts as taking clicks.
        if (m_hasShape)
            k.input = xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT);
    }

    // Fetched once per query, so windows opened since the last one are known. An empty function
    // gives a default Own.
    const Own own = m_own ? m_own() : Own{};
    QList<WindowCandidate> result;
    for (const DetailCookies &k : asked) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, k.attributes, nullptr));
        // All replies are collected before any window is skipped, for the same reason as in the
        // stage before.
        const auto state = values32(c, k.state);
        const auto pid = values32(c, k.pid);
        const auto type = values32(c, k.type);
        const auto desktop = values32(c, k.desktop);
        const auto gtkFrame = values32(c, k.gtkFrame);
        Reply<xcb_shape_get_rectangles_reply_t> input(
            k.input ? xcb_shape_get_rectangles_reply(c, *k.input, nullptr) : nullptr);
        // The window was destroyed after its place was read.
        if (!attributes)
            continue;
        // Without a manager, the root's children include menus and tooltips of every program.
        if (!managed
            && (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect))
            continue;

        WindowCandidate candidate;
        const Extents shadow = extentsOf(gtkFrame);
        // A client-side shadow lies inside the window, so it is taken off: 1000 by 700 with 26 on
        // each side leaves 948 by 648.
        candidate.frame =
            k.decorated.adjusted(shadow.left, shadow.top, -shadow.right, -shadow.bottom).translated(-m_origin);

        const xcb_atom_t hiddenAtom = m_atoms[WmStateHidden];
        // Either sign is enough: the window is not viewable, or the manager marks it hidden, as it
        // does for minimised windows.
        candidate.hidden = attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || std::find(state.begin(), state.end(), hiddenAtom) != state.end();
        // The window ids also catch windows of this program that carry no process id property.
        candidate.own = (!pid.empty() && pid.front() == own.pid) || own.windows.contains(k.window);
        // An input shape without rectangles lets clicks through to what is below. A failed reply
        // does not count as one.
        candidate.clickThrough = input && input->rectangles_len == 0;
        if (!type.empty()) {
            // The types are listed in order of preference and only the first is looked at; one not
            // named here leaves the default kind.
            const xcb_atom_t first = type.front();
            if (first == m_atoms[TypeUtility] || first == m_atoms[TypeToolbar])
                candidate.kind = WindowCandidate::Kind::Tool;
            else if (first == m_atoms[TypeDesktop])
                candidate.kind = WindowCandidate::Kind::Desktop;
            else if (first == m_atoms[TypeDock])
                candidate.kind = WindowCandidate::Kind::Dock;
        }
        // With desktop 0 current, a window on 2 is elsewhere, while one on all desktops is not. If
        // either number is missing, the window counts as being here.
        candidate.otherDesktop = !desktop.empty() && desktop.front() != allDesktops
            && !current.empty() && desktop.front() != current.front();
        result.append(candidate);
    }
    return result;
}

std::unique_ptr<IWindowFrames> createXcbWindowFrames()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without an X11 connection the result is null, which callers must expect.
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QScreen *primary = QGuiApplication::primaryScreen();
    // The platform screen's geometry is in native pixels, like root coordinates, whereas QScreen's
    // own is subject to scaling.
    const QPoint origin = primary && primary->handle() ? primary->handle()->geometry().topLeft()
                                                       : QPoint();
    return std::make_unique<XcbWindowFrames>(connection, root, origin, [] {
        XcbWindowFrames::Own own;
        own.pid = quint32(QCoreApplication::applicationPid());
        // Windows without a handle are skipped, because winId() would create a native window for
        // them.
        for (QWindow *window : QGuiApplication::allWindows())
            if (window->handle())
                own.windows.insert(xcb_window_t(window->winId()));
        return own;
    });
}

} // namespace varnesk
