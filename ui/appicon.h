#pragma once

#include <QImage>

// The application's 256-pixel icon. The start-up warm-up decodes it while the
// engine starts, so that the window's thread finds it ready.
namespace AppIcon {

// Decodes the icon ahead of need; any thread.
void prepare();
// The icon's image: the one prepare() decoded, handed over once (the window
// keeps it in a pixmap, and a second copy would only hold memory), else
// decoded now.
QImage take();

} // namespace AppIcon
