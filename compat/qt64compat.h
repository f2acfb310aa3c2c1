#pragma once

// Stand-ins for Qt and web-engine APIs that arrived after Qt 6.4
// (QWebEngineProfileBuilder, persistent-permission policies, colour schemes,
// the extension manager). Everything version-dependent lives here, so an
// upgrade deletes this file's contents instead of hunting through the tree.

#include <QString>

class QObject;
class QWebEnginePage;
class QWebEngineProfile;

namespace Qt64Compat {

// QWebEngineProfileBuilder::createOffTheRecordProfile: an off-the-record
// profile keeps cookies, cache, permissions and storage in memory only. The
// engine still makes folders below its data path now and then (clearing the
// cache makes a GPU shader cache folder there), so that path is pointed at
// `scratchPath` when one is given.
QWebEngineProfile* createOffTheRecordProfile(QObject* parent, const QString& scratchPath = QString());

// QWebEngineProfileBuilder with a storage name, storage path and (optional)
// cache path. An empty cachePath leaves the engine's own choice.
QWebEngineProfile* createDiskProfile(const QString& storageName, const QString& storagePath, const QString& cachePath,
                                     QObject* parent);

// Qt::ColorScheme and QStyleHints::setColorScheme / colorScheme arrived in
// Qt 6.5. Until then the application's request is only remembered, and an
// unset (Unknown) request is answered from the palette's own lightness.
enum class ColorScheme { Unknown, Light, Dark };

void setColorScheme(ColorScheme scheme);
ColorScheme colorScheme();

// Newer Qt keeps permission decisions per profile, in memory only
// (PersistentPermissionsPolicy::StoreInMemory). 6.4 asks the page each time;
// the browser grants no site feature (camera, microphone, location,
// notifications, ...), so every request is refused on the spot and nothing
// is remembered.
void refuseFeaturePermissions(QWebEnginePage* page);

} // namespace Qt64Compat
