/*
 * Manages the extensions of one web profile. Each record holds the parsed manifest, the site that
 * the extension URL scheme serves, a storage object, and the scripts inserted into the profile.
 * load() parses a folder, derives the identifier, replaces or appends the record, and activates
 * it. activate() inserts the scripts and deactivate() removes them. An install first copies the
 * source into a hidden staging folder on a worker thread; back on the object's thread,
 * finishInstall() moves that folder into place and loads it. Results always arrive as queued
 * signals.
 */
#include "browser/extensionmanager.h"

#if !VESK_ENGINE_EXTENSION_MANAGER

#include "browser/extensionid.h"
#include "browser/extensionmanifest.h"
#include "browser/extensionscheme.h"
#include "browser/extensionscripts.h"
#include "browser/extensionstorage.h"
#include "storage/privatepaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Bounds what one install may copy.
constexpr qint64 kMaxInstallBytes = 512LL * 1024 * 1024;
constexpr int kMaxInstallEntries = 50000;
// Worlds of their own for the extensions' content scripts, above the ones
// the program uses; the engine accepts identifiers up to 256.
constexpr quint32 kFirstWorld = 64;
constexpr quint32 kLastWorld = 256;
// Staging folders start with a dot, so the startup scan can tell them apart and delete them. Slugs
// never start with a dot.
const QLatin1String kStagingPrefix(".staging-");

// This is a plain string prefix test at a separator. "/a/b" is inside "/a", but "/a/bc" is not
// inside "/a/b", and an empty root contains nothing. Callers must clean or canonicalise both paths
// first.
bool inside(const QString& path, const QString& root)
{
    return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

// A folder name from the extension's name: letters, digits, ".", "_", "-".
QString slugOf(const QString& name)
{
    // The name is cut to 40 characters before the replacement, and a run of other characters
    // becomes one dash: "My Ext! v2" gives "My-Ext-v2". Leading dots and dashes are stripped so
    // the folder is never hidden. A name made only of symbols gives "extension".
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString slug = name.left(40);
    slug.replace(other, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('.')) || slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    return slug.isEmpty() ? QStringLiteral("extension") : slug;
}

} // namespace

// One record per identifier. A world of 0 means no script world was left for it. active says
// whether its scripts are in the profile and its site is served.
struct ExtensionManager::Record
{
    ExtensionInfo info;
    ExtensionManifest manifest;
    ExtensionSite site;
    std::unique_ptr<ExtensionStorage> storage;
    QList<QWebEngineScript> scripts;
    quint32 world = 0;
    bool active = false;
};

ExtensionManager::ExtensionManager(QWebEngineProfile* profile)
    : QObject(profile), m_profile(profile), m_locale(QLocale().name()), m_nextWorld(kFirstWorld)
{
    auto* handler = new ExtensionSchemeHandler(
        [this](const QString& id) -> ExtensionSite* {
            Record* r = find(id);
            return r && r->active ? &r->site : nullptr;
        },
        this);
    m_profile->installUrlSchemeHandler(QByteArray(ExtensionScheme::kName), handler);

    // What was installed before is loaded now and reported from the event loop.
    const QDir root(installPath());
    // The folders are sorted by name, so at startup the order of loading, and with it the worlds
    // handed out, depends only on the folder names.
    for (const QFileInfo& entry : root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.fileName().startsWith(kStagingPrefix)) {
            QDir(entry.filePath()).removeRecursively();
            continue;
        }
        if (entry.isSymLink() || entry.fileName().startsWith(QLatin1Char('.'))) continue;
        QString error;
        // A folder that fails to load at startup is skipped without a signal. The queued signal
        // reaches connections made after the constructor returns.
        if (Record* r = load(entry.filePath(), true, &error)) later(&ExtensionManager::loadFinished, r->info);
    }
}

// Destroyed with its profile, whose scripts go with it: only copies still
// running are waited for (their staging folders go at the next start).
ExtensionManager::~ExtensionManager()
{
    // Blocks until every copy thread ends. Their queued finishInstall calls are then discarded
    // along with this object.
    for (QThread* worker : std::as_const(m_workers)) {
        worker->wait();
        delete worker;
    }
}

QString ExtensionManager::installPath() const
{
    return m_profile->persistentStoragePath() + QStringLiteral("/Extensions");
}

QString ExtensionManager::dataPath(const QString& id) const
{
    // Data lives outside the install folder, so replacing an extension's files on update leaves
    // its storage in place.
    return m_profile->persistentStoragePath() + QStringLiteral("/ExtensionData/") + id;
}

QList<ExtensionInfo> ExtensionManager::extensions() const
{
    QList<ExtensionInfo> out;
    for (const auto& r : m_records)
        out << r->info;
    return out;
}

// Linear search by identifier. The pointer stays valid until that record is replaced or erased.
ExtensionManager::Record* ExtensionManager::find(const QString& id) const
{
    for (const auto& r : m_records)
        if (r->info.m_id == id) return r.get();
    return nullptr;
}

template <typename Signal> void ExtensionManager::later(Signal signal, const ExtensionInfo& info)
{
    // info is captured by value, so the signal carries a snapshot from the time of the call, even
    // if the record changes before the event loop runs.
    QMetaObject::invokeMethod(
        this,
        [this, signal, info] {
            Q_EMIT(this->*signal)
            (info);
        },
        Qt::QueuedConnection);
}

ExtensionManager::Record* ExtensionManager::load(const QString& folder, bool installed, QString* error)
{
    auto record = std::make_unique<Record>();
    record->manifest = ExtensionManifest::read(folder, m_locale);
    if (!record->manifest.error.isEmpty()) {
        *error = record->manifest.error;
        return nullptr;
    }
    const ExtensionManifest& m = record->manifest;
    // With a key, the identifier is stable wherever the folder lies. Without one, it is the hash
    // of the folder path, so moving the folder changes it.
    QString id = ExtensionId::fromKey(m.key);
    if (id.isEmpty()) id = ExtensionId::fromPath(folder);

    ExtensionInfo& info = record->info;
    info.m_id = id;
    info.m_name = m.name;
    info.m_description = m.description;
    info.m_path = folder;
    info.m_installed = installed;
    info.m_loaded = true;
    info.m_enabled = true;
    // The popup URL is set only when the file really exists inside the folder.
    if (!m.popup.isEmpty() && !ExtensionManifest::filePath(folder, m.popup).isEmpty())
        info.m_popup = ExtensionScheme::url(id, m.popup);
    const QString persistent = m_profile->persistentStoragePath();
    // An off-the-record profile, or one without a storage path, gets storage with an empty file
    // path.
    record->storage = std::make_unique<ExtensionStorage>(
        m_profile->isOffTheRecord() || persistent.isEmpty() ? QString() : dataPath(id) + QStringLiteral("/local.json"));

    // A new install of an extension already known takes its place in the list.
    Record* added = record.get();
    // The old record is deactivated before the move assignment destroys it, so its scripts leave
    // the profile first. Keeping its world means updates use no new worlds.
    auto same = std::find_if(m_records.begin(), m_records.end(), [&](const auto& r) { return r->info.m_id == id; });
    if (same != m_records.end()) {
        deactivate(**same);
        record->world = (*same)->world;
        *same = std::move(record);
    } else {
        // m_nextWorld only grows, from 64 to 256, which gives 193 worlds. Every identifier added
        // after that gets world 0.
        if (m_nextWorld <= kLastWorld) record->world = m_nextWorld++;
        m_records.push_back(std::move(record));
    }
    // The pointer is taken before the move because the record is now owned by m_records.
    activate(*added);
    return added;
}

void ExtensionManager::activate(Record& r)
{
    // Nothing happens when the record is already active, unloaded or disabled, so enabling an
    // unloaded extension does not run it.
    if (r.active || !r.info.m_loaded || !r.info.m_enabled) return;
    const QString id = r.info.m_id;
    r.site.folder = r.info.m_path;
    r.site.pageShim = ExtensionScripts::shim(id, r.manifest, m_locale, true).toUtf8();
    r.site.webAccessible = r.manifest.webAccessible;
    r.site.storage = r.storage.get();
    // Without a world of its own (hundreds of extensions in one session) its
    // pages still work, its content scripts do not.
    if (r.world) r.scripts = ExtensionScripts::build(id, r.info.m_path, r.manifest, m_locale, r.world);
    // The inserted scripts are kept on the record, so deactivate removes exactly those.
    for (const QWebEngineScript& s : r.scripts)
        m_profile->scripts()->insert(s);
    r.active = true;
}

void ExtensionManager::deactivate(Record& r)
{
    if (!r.active) return;
    // The site fields are left as they are; serving stops because the scheme handler checks
    // active.
    for (const QWebEngineScript& s : r.scripts)
        m_profile->scripts()->remove(s);
    r.scripts.clear();
    r.active = false;
}

// This is static and runs on the worker thread: it reads no member and gets the locale as an
// argument. The source is canonicalised first, so links in the given path are resolved before any
// check.
QString ExtensionManager::stageCopy(const QString& source, const QString& root, const QString& locale, QString* error)
{
    const QFileInfo from(source);
    const QString src = from.canonicalFilePath();
    if (!from.isDir() || src.isEmpty()) {
        *error = QStringLiteral("The extension is not a folder.");
        return QString();
    }
    if (!QFileInfo(src + QStringLiteral("/manifest.json")).isFile()) {
        *error = QStringLiteral("No manifest.json found at the top level.");
        return QString();
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Fails when the install root lies inside the source, for example source /x and root
    // /x/p/Extensions, because the copy would walk into its own output.
    if (canonicalRoot.isEmpty() || inside(canonicalRoot, src)) {
        *error = QStringLiteral("The extension folder cannot be copied into itself.");
        return QString();
    }

    // QTemporaryDir fills in the XXXXXX to make a unique folder under root. Its auto-removal
    // deletes the partial copy on every early return below.
    QTemporaryDir staging(root + QLatin1Char('/') + kStagingPrefix + QStringLiteral("XXXXXX"));
    if (!staging.isValid()) {
        *error = QStringLiteral("Could not write the extension files.");
        return QString();
    }
    const QDir base(src);
    qint64 bytes = 0;
    int entries = 0;
    QDirIterator it(src, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString relative = base.relativeFilePath(entry.filePath());
        const QString target = staging.path() + QLatin1Char('/') + relative;
        // A link anywhere fails the whole install rather than being skipped.
        if (entry.isSymLink()) {
            *error = QStringLiteral("The extension contains a link (%1); links are not installed.").arg(relative);
            return QString();
        }
        // An entry that resolves outside the source, or the 50,001st entry, ends the copy.
        if (relative.startsWith(QLatin1String("..")) || ++entries > kMaxInstallEntries) {
            *error = QStringLiteral("The extension has too many files.");
            return QString();
        }
        if (entry.isDir()) {
            if (!QDir().mkpath(target)) {
                *error = QStringLiteral("Could not write the extension files.");
                return QString();
            }
        } else if (entry.isFile()) {
            // Sizes are summed before each copy, so the file that would cross 512 MiB is never
            // copied.
            bytes += entry.size();
            if (bytes > kMaxInstallBytes) {
                *error = QStringLiteral("The extension is larger than 512 MB.");
                return QString();
            }
            // Ensures the parent folder exists whatever order the iterator returns entries in.
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::copy(entry.filePath(), target)) {
                *error = QStringLiteral("Could not write the extension files.");
                return QString();
            }
        } else {
            *error = QStringLiteral("The extension contains %1, which is not a file or a folder.").arg(relative);
            return QString();
        }
    }
    // The copy is what gets installed: its manifest, not the source's, must be usable.
    const ExtensionManifest manifest = ExtensionManifest::read(staging.path(), locale);
    if (!manifest.error.isEmpty()) {
        *error = manifest.error;
        return QString();
    }
    // From here on, the caller owns the folder: finishInstall removes it on failure, and the next
    // start removes it if the program exits first.
    staging.setAutoRemove(false);
    return staging.path();
}

// Runs on the object's thread. A valid key names the folder by its identifier, so a reinstall
// lands in the same place. Otherwise the slug gets "-2", "-3", and so on until the name is free:
// "Foo", then "Foo-2".
QString ExtensionManager::placeStaged(const QString& staging, QString* error)
{
    const QString root = installPath();
    const ExtensionManifest manifest = ExtensionManifest::read(staging, m_locale);
    const QString keyId = ExtensionId::fromKey(manifest.key);
    QString folder;
    if (!keyId.isEmpty()) {
        folder = root + QLatin1Char('/') + keyId;
    } else {
        const QString slug = slugOf(manifest.name);
        folder = root + QLatin1Char('/') + slug;
        for (int n = 2; QFileInfo::exists(folder); ++n)
            folder = root + QLatin1Char('/') + slug + QLatin1Char('-') + QString::number(n);
    }
    // An update of the same extension replaces its files; its data stays.
    if (Record* old = keyId.isEmpty() ? nullptr : find(keyId)) deactivate(*old);
    // The old folder must be gone before the rename. On failure, the staging folder remains for
    // finishInstall to delete.
    if ((QFileInfo::exists(folder) && !QDir(folder).removeRecursively()) || !QDir().rename(staging, folder)) {
        *error = QStringLiteral("Could not write the extension files.");
        return QString();
    }
    return folder;
}

void ExtensionManager::installExtension(const QString& path)
{
    const QString root = installPath();
    // The install root must exist before the worker starts, because stageCopy fails when the root
    // cannot be canonicalised.
    PrivatePaths::makePrivateDir(m_profile->persistentStoragePath());
    PrivatePaths::makePrivateDir(root);
    // Copying a large extension takes seconds: not on the thread that draws the window.
    QThread* worker = QThread::create([this, path, root, locale = m_locale] {
        QString error;
        const QString staging = stageCopy(path, root, locale, &error);
        // Posting back runs placeStaged, load and the signal on this object's thread, not on the
        // worker.
        QMetaObject::invokeMethod(
            this, [this, path, staging, error] { finishInstall(path, staging, error); }, Qt::QueuedConnection);
    });
    m_workers << worker;
    // The thread is delisted and deleted on this object's thread. The destructor waits only for
    // threads still listed.
    connect(worker, &QThread::finished, this, [this, worker] {
        m_workers.removeOne(worker);
        worker->deleteLater();
    });
    worker->start();
}

void ExtensionManager::finishInstall(const QString& path, const QString& staging, QString error)
{
    // error is taken by value so placeStaged or load can overwrite the worker's message.
    const QString folder = staging.isEmpty() ? QString() : placeStaged(staging, &error);
    Record* r = folder.isEmpty() ? nullptr : load(folder, true, &error);
    if (r) {
        Q_EMIT installFinished(r->info);
        return;
    }
    // After a successful placement, the staging folder was renamed away, so removing it does
    // nothing. The placed folder is the one deleted.
    if (!staging.isEmpty()) QDir(staging).removeRecursively();
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
    ExtensionInfo failed;
    failed.m_path = path;
    // On failure, the name shown is the source folder's name, since no manifest name was accepted.
    failed.m_name = QFileInfo(path).fileName();
    failed.m_error = error;
    Q_EMIT installFinished(failed);
}

void ExtensionManager::uninstallExtension(const ExtensionInfo& extension)
{
    auto it =
        std::find_if(m_records.begin(), m_records.end(), [&](const auto& r) { return r->info.m_id == extension.id(); });
    ExtensionInfo info = extension;
    if (it == m_records.end()) {
        info.m_error = QStringLiteral("The extension is not installed.");
        later(&ExtensionManager::uninstallFinished, info);
        return;
    }
    Record& r = **it;
    deactivate(r);
    info = r.info;
    // Only what lies below the install path is this manager's to delete.
    if (r.info.m_installed && inside(QDir::cleanPath(r.info.m_path), QDir::cleanPath(installPath())))
        QDir(r.info.m_path).removeRecursively();
    QDir(dataPath(r.info.m_id)).removeRecursively();
    // Erasing destroys the record with its storage object; the signal carries the copy taken
    // above.
    m_records.erase(it);
    info.m_installed = false;
    info.m_loaded = false;
    later(&ExtensionManager::uninstallFinished, info);
}

void ExtensionManager::loadExtension(const QString& path)
{
    QString error;
    const QString folder = QFileInfo(path).absoluteFilePath();
    // A folder lying under the install path counts as installed, so uninstalling it deletes it.
    // The path is absolute but not canonical.
    if (Record* r = load(folder, inside(folder, installPath()), &error)) {
        later(&ExtensionManager::loadFinished, r->info);
        return;
    }
    ExtensionInfo failed;
    failed.m_path = folder;
    failed.m_error = error;
    later(&ExtensionManager::loadFinished, failed);
}

void ExtensionManager::unloadExtension(const ExtensionInfo& extension)
{
    Record* r = find(extension.id());
    // An unknown identifier is ignored without any signal. The record is kept, and activate
    // refuses it while m_loaded is false.
    if (!r) return;
    deactivate(*r);
    r->info.m_loaded = false;
    later(&ExtensionManager::unloadFinished, r->info);
}

void ExtensionManager::setExtensionEnabled(const ExtensionInfo& extension, bool enabled)
{
    Record* r = find(extension.id());
    if (!r) return;
    // The flag is stored even for an unloaded record. load() sets it to true again.
    r->info.m_enabled = enabled;
    if (enabled)
        activate(*r);
    else
        deactivate(*r);
}

ExtensionManager* extensionManagerOf(QWebEngineProfile* profile)
{
    if (!profile || profile->isOffTheRecord()) return nullptr;
    // Looks for a direct child first, so each profile has at most one manager. A new manager takes
    // the profile as its parent.
    auto* manager = profile->findChild<ExtensionManager*>(QString(), Qt::FindDirectChildrenOnly);
    return manager ? manager : new ExtensionManager(profile);
}

#endif
