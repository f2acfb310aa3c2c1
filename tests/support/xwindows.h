#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <xcb/xcb.h>

// A plain X client for tests that drive the real program from outside, as a
// window manager would: list its windows, read their properties, close them.
struct XConnection
{
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    bool ok() const;

    xcb_atom_t atom(const char* name) const;
    QByteArray property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) const;
    // The window's title as the program set it (_NET_WM_NAME, UTF-8).
    QByteArray title(xcb_window_t w) const;

    // The mapped top-level windows with their WM_CLASS ("instance\0Class\0").
    QList<QPair<xcb_window_t, QByteArray>> mappedWindows() const;

    // What a window manager's close button sends: the window may save and quit.
    void askToClose(xcb_window_t w) const;

    xcb_connection_t* c;
};
