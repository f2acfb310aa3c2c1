#include "compat/qt64compat.h"

#include <QWebEnginePage>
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

void refuseFeaturePermissions(QWebEnginePage* page)
{
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
}

} // namespace Qt64Compat
