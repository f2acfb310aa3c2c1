#pragma once

// The profile's extension manager: the engine's own where it has one (see
// compat/engineextensions.h), else this program's stand-in with the same
// interface, which installs unpacked extensions below the profile, reads
// their manifests, and makes their content scripts, style sheets, pages and
// a small part of the chrome.* API work in the pages of that profile.

#include "compat/engineextensions.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

class QThread;
class QWebEngineProfile;

#if VESK_ENGINE_EXTENSION_MANAGER

#include <QWebEngineExtensionInfo>
#include <QWebEngineExtensionManager>
#include <QWebEngineProfile>

using ExtensionInfo = QWebEngineExtensionInfo;
using ExtensionManager = QWebEngineExtensionManager;

inline ExtensionManager* extensionManagerOf(QWebEngineProfile* profile)
{
    return profile ? profile->extensionManager() : nullptr;
}

#else

// What the manager knows of one extension (a value, like the engine's).
class ExtensionInfo
{
public:
    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    bool isInstalled() const { return m_installed; }
    bool isLoaded() const { return m_loaded; }
    bool isEnabled() const { return m_enabled; }
    QUrl actionPopupUrl() const { return m_popup; }

private:
    friend class ExtensionManager;
    QString m_id, m_name, m_description, m_path, m_error;
    bool m_installed = false, m_loaded = false, m_enabled = false;
    QUrl m_popup;
};

class ExtensionManager : public QObject
{
    Q_OBJECT
public:
    ~ExtensionManager() override;

    // The folder below the profile's storage path where installs are copied.
    QString installPath() const;
    // Every extension the manager knows, in install order.
    QList<ExtensionInfo> extensions() const;

    // Copies an unpacked extension folder into the install path (on a worker
    // thread; links are refused) and loads it; the outcome arrives as
    // installFinished (its error() says why it failed). Its identifier comes
    // from the manifest's key, else from the folder it is installed in, so an
    // extension with a key replaces its earlier install and keeps its data.
    void installExtension(const QString& path);
    // Unloads it, deletes its folder (only below installPath()) and its storage.
    void uninstallExtension(const ExtensionInfo& extension);
    // Runs an extension from where it is, without copying it.
    void loadExtension(const QString& path);
    void unloadExtension(const ExtensionInfo& extension);
    // Takes effect on the next load of each page.
    void setExtensionEnabled(const ExtensionInfo& extension, bool enabled);

Q_SIGNALS:
    // Sent from the event loop, never from inside the call that caused them.
    void loadFinished(const ExtensionInfo& extension);
    void installFinished(const ExtensionInfo& extension);
    void unloadFinished(const ExtensionInfo& extension);
    void uninstallFinished(const ExtensionInfo& extension);

private:
    struct Record;
    friend ExtensionManager* extensionManagerOf(QWebEngineProfile* profile);
    explicit ExtensionManager(QWebEngineProfile* profile);
    QString dataPath(const QString& id) const;
    Record* find(const QString& id) const;
    Record* load(const QString& folder, bool installed, QString* error);
    void activate(Record& record);
    void deactivate(Record& record);
    static QString stageCopy(const QString& source, const QString& root, const QString& locale, QString* error);
    QString placeStaged(const QString& staging, QString* error);
    void finishInstall(const QString& path, const QString& staging, QString error);
    template <typename Signal> void later(Signal signal, const ExtensionInfo& info);

    QWebEngineProfile* m_profile;
    QString m_locale;
    quint32 m_nextWorld;
    std::vector<std::unique_ptr<Record>> m_records;
    QList<QThread*> m_workers;
};

// The manager of a profile that keeps its data on disk, made on first use and
// owned by the profile; null for an off-the-record profile.
ExtensionManager* extensionManagerOf(QWebEngineProfile* profile);

#endif
