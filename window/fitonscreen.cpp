/*
 * Sizes and centres a window inside the available area of its screen, or of the primary screen,
 * with `fitRect` doing the arithmetic. For a 1920×1080 area at (0,0) and a wanted 1280×800 it
 * gives 1280×800 at (320,140). An extent that would shrink below 200 wide or 160 high takes the
 * area's full width or height, starting at its edge.
 */
#include "window/fitonscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect fitRect(const QRect& avail, int width, int height)
{
    // The 32 is the 16-pixel margin on both sides; a wanted size below that cap is kept as it is.
    const int w = qMin(width, avail.width() - 32);
    const int h = qMin(height, avail.height() - 32);
    // Too small to leave margins: take the whole extent instead.
    const int x = w < 200 ? avail.left() : avail.left() + (avail.width() - w) / 2;
    const int y = h < 160 ? avail.top() : avail.top() + (avail.height() - h) / 2;
    return QRect(x, y, w < 200 ? avail.width() : w, h < 160 ? avail.height() : h);
}

void fitOnScreen(QWidget* widget, int width, int height)
{
    if (!widget) return;
    QScreen* screen = widget->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all the widget only gets the wanted size and keeps its position.
    if (!screen) {
        widget->resize(width, height);
        return;
    }
    const QRect target = fitRect(screen->availableGeometry(), width, height);
    widget->resize(target.size());
    widget->move(target.topLeft());
}
