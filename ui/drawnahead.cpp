/*
 * Keeps images in one mutex-guarded hash, built on first use and shared by every thread; keep()
 * adds or replaces an image under its key.
 */
#include "ui/drawnahead.h"

#include <QHash>
#include <QMutex>

namespace {

struct Kept
{
    QMutex mutex;
    QHash<QByteArray, QImage> images;
};

Kept& kept()
{
    static Kept drawn;
    return drawn;
}

} // namespace

namespace DrawnAhead {

void keep(const QByteArray& key, const QImage& image)
{
    // Null images are never stored, so a null result from take() means nothing was drawn.
    if (image.isNull()) return;
    Kept& drawn = kept();
    const QMutexLocker lock(&drawn.mutex);
    drawn.images.insert(key, image);
}

QImage take(const QByteArray& key)
{
    Kept& drawn = kept();
    const QMutexLocker lock(&drawn.mutex);
    return drawn.images.isEmpty() ? QImage() : drawn.images.take(key);
}

} // namespace DrawnAhead
