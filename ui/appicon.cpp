#include "ui/appicon.h"

#include <QImageReader>
#include <QMutex>

#include <utility>

namespace {

QImage decode()
{
    // Read as the PNG it is: a reader left to guess asks every image plug-in.
    QImageReader reader(QStringLiteral(":/vesk-browser.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

struct Prepared
{
    QMutex mutex;
    QImage image;
};

Prepared& prepared()
{
    static Prepared ahead;
    return ahead;
}

} // namespace

namespace AppIcon {

void prepare()
{
    QImage image = decode();
    Prepared& ahead = prepared();
    const QMutexLocker lock(&ahead.mutex);
    ahead.image = std::move(image);
}

QImage take()
{
    {
        Prepared& ahead = prepared();
        const QMutexLocker lock(&ahead.mutex);
        if (!ahead.image.isNull()) return std::exchange(ahead.image, QImage());
    }
    return decode();
}

} // namespace AppIcon
