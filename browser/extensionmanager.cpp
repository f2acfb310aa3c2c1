#include "browser/extensionmanager.h"

#if !VESK_ENGINE_EXTENSION_MANAGER

#include <QMetaObject>
#include <QWebEngineProfile>

// Skeleton: the manager knows no extensions yet and refuses every install.

ExtensionManager::ExtensionManager(QWebEngineProfile* profile) : QObject(profile), m_profile(profile) {}

QString ExtensionManager::installPath() const
{
    return m_profile->persistentStoragePath() + QStringLiteral("/Extensions");
}

QList<ExtensionInfo> ExtensionManager::extensions() const
{
    return {};
}

void ExtensionManager::installExtension(const QString& path)
{
    ExtensionInfo info;
    info.m_path = path;
    info.m_error = QStringLiteral("not built yet");
    QMetaObject::invokeMethod(
        this, [this, info] { Q_EMIT installFinished(info); }, Qt::QueuedConnection);
}

void ExtensionManager::uninstallExtension(const ExtensionInfo&) {}
void ExtensionManager::loadExtension(const QString&) {}
void ExtensionManager::unloadExtension(const ExtensionInfo&) {}
void ExtensionManager::setExtensionEnabled(const ExtensionInfo&, bool) {}

ExtensionManager* extensionManagerOf(QWebEngineProfile* profile)
{
    if (!profile || profile->isOffTheRecord()) return nullptr;
    auto* manager = profile->findChild<ExtensionManager*>(QString(), Qt::FindDirectChildrenOnly);
    return manager ? manager : new ExtensionManager(profile);
}

#endif
