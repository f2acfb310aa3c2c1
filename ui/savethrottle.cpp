/*
 * Turns many change notices into few due() signals. poke() marks a change and starts the
 * single-shot timer if it is not running. flush(), whether called by the timer, by a focus loss or
 * by a caller, emits due() once if a change is pending.
 */
#include "ui/savethrottle.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

SaveThrottle::SaveThrottle(int intervalMs, QObject* parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, &SaveThrottle::flush);
}

void SaveThrottle::poke()
{
    pending = true;
    // Not restarted: a steady typist still gets a save every interval.
    if (!timer->isActive()) timer->start();
}

void SaveThrottle::flush()
{
    // Stopped first so that after an early flush the next poke() starts a full interval.
    timer->stop();
    if (!pending) return;
    pending = false;
    Q_EMIT due();
}

void SaveThrottle::watchFocus(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool SaveThrottle::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) flush();
    // The focus-out event still reaches the widget; the filter only watches it.
    return QObject::eventFilter(object, event);
}
