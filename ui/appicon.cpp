#include "ui/appicon.h"

#include <QImageReader>

namespace AppIcon {

const QImage& image()
{
    // Read as the PNG it is: a reader left to guess asks every image plug-in.
    static const QImage decoded = [] {
        QImageReader reader(QStringLiteral(":/vesk-browser.png"), "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }();
    return decoded;
}

} // namespace AppIcon
