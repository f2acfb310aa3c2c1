/*
 * Wraps one xcb connection to the display named by DISPLAY, for tests that look at and close the
 * program's windows from outside. Each query sends its request and waits for the reply at once,
 * and each reply is freed with free(), as xcb requires. Check ok() before use, because a failed
 * connect still yields a connection object, only in an error state.
 */
#include "xwindows.h"

#include <QtGlobal>

#include <cstdlib>

XConnection::XConnection() : c(xcb_connect(nullptr, nullptr)) {}

XConnection::~XConnection()
{
    xcb_disconnect(c);
}

bool XConnection::ok() const
{
    return c && !xcb_connection_has_error(c);
}

xcb_atom_t XConnection::atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    // A failed request gives XCB_ATOM_NONE.
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

QByteArray XConnection::property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) const
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
    QByteArray value;
    if (reply)
        value =
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

QByteArray XConnection::title(xcb_window_t w) const
{
    return property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
}

QList<QPair<xcb_window_t, QByteArray>> XConnection::mappedWindows() const
{
    QList<QPair<xcb_window_t, QByteArray>> windows;
    // Searches only the first screen's root and only its direct children, so a window inside a
    // window manager's frame is not listed.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        // VIEWABLE means the window and all its ancestors are mapped; any other state, or a failed
        // request, skips the window.
        const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (mapped) windows << qMakePair(children[i], property(children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
    }
    std::free(tree);
    return windows;
}

void XConnection::askToClose(xcb_window_t w) const
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom("WM_PROTOCOLS");
    // data32[1] carries the timestamp the WM_DELETE_WINDOW message holds. The empty event mask
    // delivers the message to the client that created the window.
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Flushes because nothing here waits for a reply that would send the request.
    xcb_flush(c);
}
