#pragma once

#include "browser/profileflags.h"
#include "storage/vesksettings.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

class ExtensionInfo;
class QWebEngineProfile;
class UrlInterceptor;

// The web profile of a window: in memory unless the user keeps logins or uses
// extensions, never on disk in an anonymous window.
class BrowserProfile : public QObject
{
    Q_OBJECT
public:
    BrowserProfile(bool ephemeral, bool disk, QObject* parent = nullptr);

    static bool wantsDisk(const VeskSettings& settings);
    static QString storagePath();

    void apply(const VeskSettings& settings);
    // The rule list is read in the background only from here on (the window
    // calls it once its first page is shown, so the read does not compete with
    // the start-up); a request that needs the rules earlier reads them itself.
    void allowRulePreload();
    void wipeOnExit(const VeskSettings& settings);
    bool supportsExtensions() const;

    // Extensions, in a profile that supports them (else these return empty
    // lists and do nothing).
    QString extensionInstallPath() const;
    // Installed by the user: never the engine's own.
    QList<ExtensionInfo> userExtensions() const;
    // The user's extensions that are loaded and switched on, while extensions are on.
    QList<ExtensionInfo> activeExtensions() const;
    // A folder or a .zip/.crx package; the outcome arrives as extensionInstallFinished.
    // Packages are never verified: their CRX signatures are not checked.
    void installExtension(const QString& path);
    void removeExtension(const QString& id);
    // Keeps the engine's enabled state in step with enabledExtensions.
    void syncExtensions();

    QWebEngineProfile* webProfile = nullptr;
    UrlInterceptor* interceptor = nullptr;
    // The request filter and every VeskPage read these through a pointer.
    ProfileFlags flags;
    QSet<QString> enabledExtensions;
    // Temporary folders of package installs not yet finished, oldest first.
    QStringList pendingExtensionDirs;

Q_SIGNALS:
    // The set of installed or loaded extensions may have changed.
    void extensionsChanged();
    // syncExtensions switched at least one extension on or off.
    void extensionStateChanged();
    // An install ended: error is empty on success; id is empty when it failed
    // before reaching the manager. This program's own failures carry their
    // translation key ("ext.err.manifest", "ext.err.archive", "ext.err.write")
    // as error, for the interface to translate; the manager's carry its text.
    void extensionInstallFinished(const QString& id, const QString& name, const QString& error);

private:
    // A package's manifest folder and the temporary folder it was unpacked in.
    struct QueuedInstall
    {
        QString root;
        QString tempDir;
    };
    void lockDownExtensions();
    void failInstall(const QString& path, const QString& key);
    // Installs go to the manager one at a time, so that each finished install
    // is known to be the one handed over and removes its own temporary folder.
    void startNextInstall();
    void onInstallFinished(const ExtensionInfo& info);

    QList<QueuedInstall> queuedInstalls;
    bool installRunning = false;
    bool rulePreloadAllowed = false;
    bool rulesWanted = false;
};
