#include "window/fitonscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void fitOnScreen(QWidget* widget, int width, int height)
{
    if (!widget) return;
    QScreen* screen = widget->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) {
        widget->resize(width, height);
        return;
    }
    const QRect avail = screen->availableGeometry();
    const int w = qMin(width, avail.width() - 32);
    const int h = qMin(height, avail.height() - 32);
    QRect target;
    if (w < 200)
        target.setRect(avail.left(), 0, avail.width(), 0);
    else
        target.setRect(avail.left() + (avail.width() - w) / 2, 0, w, 0);
    if (h < 160) {
        target.moveTop(avail.top());
        target.setHeight(avail.height());
    } else {
        target.moveTop(avail.top() + (avail.height() - h) / 2);
        target.setHeight(h);
    }
    widget->resize(target.size());
    widget->move(target.topLeft());
}
