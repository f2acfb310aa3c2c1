#pragma once

#include <QImage>

namespace AppIcon {

// The application's 256-pixel icon, decoded once by whichever thread asks
// first: the start-up warm-up asks while the engine starts, so the window's
// thread finds it ready. Safe to call from any thread.
const QImage& image();

} // namespace AppIcon
