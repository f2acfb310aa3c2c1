#pragma once

#include <QByteArray>
#include <QImage>

// Images the start-up warm-up draws on its own thread for the first window,
// each kept under a key until the window's thread takes it. Taken once: the
// taker turns it into a pixmap, and a copy left here would only hold memory.
// Safe to call from any thread.
namespace DrawnAhead {

void keep(const QByteArray& key, const QImage& image);
// The image kept under `key`, removed; null when none is.
QImage take(const QByteArray& key);

} // namespace DrawnAhead
