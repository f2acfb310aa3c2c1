#pragma once

#include <QRect>

class QWidget;

// Sizes a top-level window to at most width×height, leaving a 16-pixel margin
// on each side of the available screen, and centres it.
void fitOnScreen(QWidget* widget, int width, int height);

// The geometry fitOnScreen gives on a screen with the given available area.
QRect fitRect(const QRect& available, int width, int height);
