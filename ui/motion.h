#pragma once

class QWidget;

// Short, subtle movements of the widget interface: bars that slide open and
// closed by their maximum height, and widgets that fade in.
namespace Motion {

void slideOpen(QWidget* widget, int durationMs);
void slideClose(QWidget* widget, int durationMs);
void fadeIn(QWidget* widget, int durationMs, int delayMs = 0);

} // namespace Motion
