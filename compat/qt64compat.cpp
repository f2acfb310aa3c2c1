#include "compat/qt64compat.h"

#include <QWebEngineProfile>

namespace Qt64Compat {

QWebEngineProfile* createOffTheRecordProfile(QObject* parent)
{
    return new QWebEngineProfile(parent);
}

QWebEngineProfile* createDiskProfile(const QString& storageName, const QString& storagePath,
                                     const QString& cachePath, QObject* parent)
{
    auto* profile = new QWebEngineProfile(storageName, parent);
    profile->setPersistentStoragePath(storagePath);
    if (!cachePath.isEmpty()) profile->setCachePath(cachePath);
    return profile;
}

} // namespace Qt64Compat
