/*
 * Supplies the Qt 6.4 fallbacks: profiles are built with plain QWebEngineProfile constructors, the
 * colour-scheme request lives in one process-wide function-local static, and permission refusal is
 * wired to each page's own signal. colorScheme returns the stored request only after
 * setColorScheme has set something other than Unknown; until then it is worked out from the
 * application palette on every call.
 */
#include "compat/qt64compat.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace Qt64Compat {

QWebEngineProfile* createOffTheRecordProfile(QObject* parent, const QString& scratchPath)
{
    auto* profile = new QWebEngineProfile(parent);
    if (!scratchPath.isEmpty()) profile->setPersistentStoragePath(scratchPath);
    return profile;
}

QWebEngineProfile* createDiskProfile(const QString& storageName, const QString& storagePath, const QString& cachePath,
                                     QObject* parent)
{
    auto* profile = new QWebEngineProfile(storageName, parent);
    profile->setPersistentStoragePath(storagePath);
    if (!cachePath.isEmpty()) profile->setCachePath(cachePath);
    return profile;
}

static ColorScheme& requestedScheme()
{
    // Created on first call and shared by every caller for the rest of the process.
    static ColorScheme scheme = ColorScheme::Unknown;
    return scheme;
}

void setColorScheme(ColorScheme scheme)
{
    requestedScheme() = scheme;
}

ColorScheme colorScheme()
{
    if (requestedScheme() != ColorScheme::Unknown) return requestedScheme();
    // The desktop's preference shows in the palette the platform theme hands us.
    const QPalette palette = QGuiApplication::palette();
    // Dark when the window background is darker than its text, e.g. window lightness 30 and text
    // 220 gives Dark; equal lightness gives Light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
               ? ColorScheme::Dark
               : ColorScheme::Light;
}

void refuseFeaturePermissions(QWebEnginePage* page)
{
    // The page is also the context object, so the connection ends with the page, and each request
    // is denied as soon as it arrives.
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
}

} // namespace Qt64Compat
