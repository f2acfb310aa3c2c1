#include "ui/appicon.h"

#include "ui/drawnahead.h"

#include <QImageReader>

namespace {

const char kPath[] = ":/vesk-browser.png";

QImage decode()
{
    // Read as the PNG it is: a reader left to guess asks every image plug-in.
    QImageReader reader(QLatin1String(kPath), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

namespace AppIcon {

void prepare()
{
    DrawnAhead::keep(QByteArray(kPath), decode());
}

QImage take()
{
    QImage ahead = DrawnAhead::take(QByteArray(kPath));
    if (!ahead.isNull()) return ahead;
    return decode();
}

} // namespace AppIcon
