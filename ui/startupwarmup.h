#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

// Work for the first window that need not run on the window's thread. While
// the engine starts, that thread mostly waits for the engine's helper
// processes; `start()` does this work meanwhile on a thread of its own, and
// `finish()` waits for it and applies its result before the first widget.
namespace StartupWarmup {

// After the QApplication exists. `icons`: SVG texts that the first window shows
// at `iconSize` (device pixels), drawn here ahead of need.
void start(const QList<QByteArray>& icons = {}, const QSize& iconSize = QSize());
// Before the first widget is built; sets the interface's font.
void finish();

} // namespace StartupWarmup
