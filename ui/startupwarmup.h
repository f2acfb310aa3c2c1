#pragma once

// Work for the first window that need not run on the window's thread. While
// the engine starts, that thread mostly waits for the engine's helper
// processes; `start()` does this work meanwhile on a thread of its own, and
// `finish()` waits for it and applies its result before the first widget.
namespace StartupWarmup {

// After the QApplication exists.
void start();
// Before the first widget is built; sets the interface's font.
void finish();

} // namespace StartupWarmup
