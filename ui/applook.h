#pragma once

// The application's font and window icon, which every window shows.
//
// Both take work that does not need the window's thread: the font is the first
// of a few families the system has, and finding out fills Qt's font database,
// which reads every font configuration and cache of the system; the icon is a
// 256-pixel PNG to decode. prepare() does both on a thread of its own while the
// web engine starts; apply() then sets them on the window's thread, before the
// widgets that show them are made. apply() without prepare() does nothing.
namespace AppLook {

// Starts the work; after QApplication is made.
void prepare();

// Waits for the work, if still running, and sets the application's font and
// window icon, once.
void apply();

} // namespace AppLook
