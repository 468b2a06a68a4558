/*
 * Adds or removes the X11 hint that keeps a window out of the taskbar. The route depends on
 * whether the window is visible: a hidden one has its state property edited directly, a visible
 * one is changed by a message to the window manager. Without an X11 connection nothing happens.
 */
#include "desktop/taskbarhint.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace varnesk {

namespace {

// XCB allocates replies with malloc, so they must go back through free.
template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 asks the server to create the atom if the name is new, so XCB_ATOM_NONE comes back only
// when the request fails.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                            &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A window that is not mapped owns its _NET_WM_STATE; the window manager reads it on mapping.
void editUnmappedState(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t state,
                       xcb_atom_t skip, bool on)
{
    const auto cookie =
        xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr),
                                             &std::free);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 8 bytes hold 2 atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    // Erasing first serves both directions: switching off ends here, and switching on cannot add a
    // duplicate. The other states are kept, because the whole list is written back.
    std::erase(atoms, skip);
    if (on)
        atoms.push_back(skip);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
}

} // namespace

void setSkipTaskbarHint(QWindow &window, bool skip)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    // winId() creates the native window if there is none yet, so the hint can be set before the
    // first show.
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipAtom = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipAtom == XCB_ATOM_NONE)
        return;
    if (!window.isVisible()) {
        editUnmappedState(connection, id, state, skipAtom, skip);
    } else {
        // A mapped window's state belongs to the window manager: ask it through the root window.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        event.data.data32[1] = skipAtom;
        event.data.data32[3] = 1; // a normal application asks
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        // These masks deliver the event to the window manager, which listens for them on the root
        // window.
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    // XCB buffers requests; without the flush this one could wait until something else is sent.
    xcb_flush(connection);
}

} // namespace varnesk
