/*
 * Builds and configures the engine profile behind the browser's windows: either a disk profile
 * with its own storage and cache folders or an off-the-record one, plus the request interceptor,
 * the "vesk" scheme handler, the user agent and the engine settings. The interceptor gets a
 * pointer to `flags`, so apply() steers filtering just by changing those fields and the
 * interceptor's host sets. apply() also sets the cookie policy and engine attributes, and starts
 * preloading the process-wide rule list only after allowRulePreload() has been called. Extensions
 * are installed one at a time: installExtension() queues a folder (unpacking an archive into a
 * temporary folder first), startNextInstall() hands one to the extension manager, and
 * onInstallFinished() deletes that temporary folder and starts the next. syncExtensions() enables
 * or disables each loaded user extension to match the enabled set.
 */
#include "browser/browserprofile.h"
#include "browser/extensionmanager.h"

#include "browser/blocklist.h"
#include "browser/elementhiding.h"
#include "browser/extensionarchive.h"
#include "browser/localnames.h"
#include "browser/refuseveskscheme.h"
#include "browser/urlinterceptor.h"
#include "compat/qt64compat.h"
#include "storage/privatepaths.h"
#include "tor/startupnote.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// Every anonymous window looks the same to web sites, whatever the system.
const char kAnonUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/131.0.0.0 Safari/537.36";
const char kAnonLanguages[] = "en-US,en;q=0.9";
// The engine's name of the disk profile; its data lives at storagePath().
const char kDiskProfileName[] = "vesk";

// The user agent without the engine's own product token ("QtWebEngine/6.4.2"),
// which only tells sites which toolkit the browser is made with. A plain
// search, not a regular expression: it runs as the first window starts.
QString withoutEngineToken(QString agent)
{
    const QLatin1String token(" QtWebEngine/");
    const qsizetype at = agent.indexOf(token);
    if (at < 0) return agent;
    // The token runs to the next space or to the end of the string, and removal starts at its
    // leading space, so the neighbours stay separated: "A QtWebEngine/6.4.2 Chrome/1" gives at 1
    // and end 19, leaving "A Chrome/1".
    qsizetype end = agent.indexOf(QLatin1Char(' '), at + token.size());
    if (end < 0) end = agent.size();
    return agent.remove(at, end - at);
}

bool pathInside(const QString& path, const QString& root)
{
    if (path.isEmpty()) return false;
    // `path` must already use "/" separators; callers convert it. Trailing slashes are trimmed so
    // that a root of "/opt/x/" still contains "/opt/x/sub".
    QString base = QDir::fromNativeSeparators(root);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // A root that trims to nothing (empty, or "/") contains no path at all.
    if (base.isEmpty()) return false;
    // Requiring a "/" after the base keeps "/opt/xy" from counting as inside "/opt/x".
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

// The engine also reports the extensions it brings along itself: those are
// never listed, switched or removed.
bool isUserExtension(const ExtensionInfo& info, const QString& installPath)
{
    const QString p = QDir::fromNativeSeparators(info.path());
    // Anything under the manager's install folder is the user's; otherwise an extension without a
    // path, or one not installed, is not.
    if (!p.isEmpty() && pathInside(p, installPath)) return true;
    if (!info.isInstalled() || p.isEmpty()) return false;
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    const QString app = QCoreApplication::applicationDirPath();
    // An installed extension lying under Qt's data folder, the executable's folder or their
    // "resources" subfolders is bundled; one installed anywhere else counts as the user's.
    for (const QString& root :
         QStringList{data, data + QStringLiteral("/resources"), app, app + QStringLiteral("/resources")})
        if (pathInside(p, root)) return false;
    return true;
}

} // namespace

BrowserProfile::BrowserProfile(bool ephemeral_, bool disk_, QObject* parent) : QObject(parent)
{
    flags.ephemeral = ephemeral_;
    // Ephemeral wins: an ephemeral profile never goes to disk, whatever `disk_` says.
    flags.disk = disk_ && !ephemeral_;
    startupNote(QStringLiteral("profile ephemeral=%1 disk=%2").arg(int(flags.ephemeral)).arg(int(flags.disk)));

    // This runs whether or not the profile uses the disk.
    PrivatePaths::restrictDir(storagePath());
    // Chromium opens an NSS certificate database in ~/.pki/nssdb for its first
    // https connection, and makes it when it is missing; one it made goes again.
    PrivatePaths::removeAtExitIfNew(QDir::homePath() + QStringLiteral("/.pki/nssdb"));

    if (flags.disk) {
        PrivatePaths::makePrivateDir(PrivatePaths::dataDir());
        // Qt 6.4 writes a named profile's preferences in the profile's default
        // folder before its storage path can be set; nothing else is kept there.
        PrivatePaths::removeAtExitIfNew(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                        QStringLiteral("/QtWebEngine/") + QLatin1String(kDiskProfileName));
        const QString runtime = PrivatePaths::runtimeDir();
        // Without a runtime folder the cache path stays empty and no cache folder is made.
        const QString cache = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/cache");
        PrivatePaths::makePrivateDir(storagePath());
        if (!cache.isEmpty()) PrivatePaths::makePrivateDir(cache);
        webProfile = Qt64Compat::createDiskProfile(QLatin1String(kDiskProfileName), storagePath(), cache, this);
    } else {
        // The off-the-record profile keeps its scratch data in a folder private to this process
        // and never keeps cookies; apply() sets the cookie policy again later.
        webProfile = Qt64Compat::createOffTheRecordProfile(this, PrivatePaths::processScratchDir());
        webProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    // Both kinds of profile keep their HTTP cache in memory only.
    webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    QWebEngineSettings* engine = webProfile->settings();
    engine->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, true);
    engine->setAttribute(QWebEngineSettings::TouchIconsEnabled, true);

    webProfile->installUrlSchemeHandler(QByteArrayLiteral("vesk"), new RefuseVeskScheme(webProfile));

    // The interceptor is parented to the profile and reads `flags` live through the pointer, so
    // `flags` must outlive it.
    interceptor = new UrlInterceptor(&flags, webProfile);
    QFile builtin(QStringLiteral(":/filter-hosts.txt"));
    // When the built-in resource cannot be opened, the interceptor is simply given no built-in
    // hosts.
    if (builtin.open(QIODevice::ReadOnly)) interceptor->setBuiltinHostsText(builtin.readAll());
    webProfile->setUrlRequestInterceptor(interceptor);
    // The machine's own names are read now, before the first page asks for one.
    LocalNames::system();

    if (flags.ephemeral) {
        // Ephemeral windows send a fixed user agent and language list instead of the engine's own.
        webProfile->setHttpUserAgent(QLatin1String(kAnonUserAgent));
        webProfile->setHttpAcceptLanguage(QLatin1String(kAnonLanguages));
    } else {
        webProfile->setHttpUserAgent(withoutEngineToken(webProfile->httpUserAgent()));
    }

    engine->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // WebRTC may use only public network interfaces, which keeps local addresses from reaching
    // pages.
    engine->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);

    // The manager's signals are connected only when extensions are supported; without a manager
    // none of the extension code below does anything.
    if (ExtensionManager* manager = supportsExtensions() ? extensionManagerOf(webProfile) : nullptr) {
        connect(manager, &ExtensionManager::loadFinished, this, [this] {
            // Sync before emitting, so listeners see extensions already switched to match the
            // settings.
            syncExtensions();
            Q_EMIT extensionsChanged();
        });
        connect(manager, &ExtensionManager::installFinished, this, &BrowserProfile::onInstallFinished);
        connect(manager, &ExtensionManager::unloadFinished, this, &BrowserProfile::extensionsChanged);
        connect(manager, &ExtensionManager::uninstallFinished, this, &BrowserProfile::extensionsChanged);
    }
    startupNote(QStringLiteral("profile ready"));
}

bool BrowserProfile::wantsDisk(const VeskSettings& settings)
{
    // Either keeping logins or using extensions needs a disk profile; the caller chooses which
    // profile to build from this.
    return settings.keepLogins || settings.extensionsOn;
}

QString BrowserProfile::storagePath()
{
    return PrivatePaths::dataDir() + QStringLiteral("/profile");
}

bool BrowserProfile::supportsExtensions() const
{
    // An extension manager is looked for only on a non-ephemeral disk profile that the engine did
    // not make off-the-record.
    return !flags.ephemeral && flags.disk && webProfile && !webProfile->isOffTheRecord();
}

void BrowserProfile::apply(const VeskSettings& settings)
{
    flags.filterOn = settings.veskFilter;
    flags.httpsOnly = settings.httpsOnly;
    interceptor->setExtraHosts(UrlInterceptor::hostSet(settings.filterExtra));
    interceptor->setAllowHosts(UrlInterceptor::hostSet(settings.filterAllow));
    // The rule file is read only when wanted, after the start-up rather than
    // in its way: the first web request that reaches the rules waits for it.
    rulesWanted = settings.veskFilter && settings.ubolLists;
    interceptor->useProcessRuleList(rulesWanted);
    flags.hideElements = rulesWanted;
    if (rulesWanted && rulePreloadAllowed) {
        BlockList::preloadUbol();
        ElementHiding::preload();
    }

    // Cookies outlive the session only when the profile is on disk, logins are kept, and cookies
    // are not cleared on exit.
    const bool persistent = flags.disk && settings.keepLogins && !settings.clearCookiesOnExit;
    webProfile->setPersistentCookiesPolicy(persistent ? QWebEngineProfile::AllowPersistentCookies
                                                      : QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* engine = webProfile->settings();
    engine->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, !settings.blockPopups);
    // 8 MiB caps the cache in low-RAM mode; 0 lets the engine choose the size itself.
    webProfile->setHttpCacheMaximumSize(settings.lowRamMode ? 8 * 1024 * 1024 : 0);
    engine->setAttribute(QWebEngineSettings::TouchIconsEnabled, !settings.lowRamMode);

    // Extensions count as active only when the settings ask for them and the profile supports
    // them.
    flags.extensionsActive = settings.extensionsOn && supportsExtensions();
    enabledExtensions = QSet<QString>(settings.enabledExtensions.cbegin(), settings.enabledExtensions.cend());
    syncExtensions();
}

void BrowserProfile::allowRulePreload()
{
    rulePreloadAllowed = true;
    // Element hiding is not preloaded here, only the rule list.
    if (rulesWanted) BlockList::preloadUbol();
}

void BrowserProfile::wipeOnExit(const VeskSettings& settings)
{
    if (settings.clearCookiesOnExit) webProfile->cookieStore()->deleteAllCookies();
    if (settings.clearCacheOnExit) webProfile->clearHttpCache();
    // Visited links are cleared on every exit, whatever the settings.
    webProfile->clearAllVisitedLinks();
}

QString BrowserProfile::extensionInstallPath() const
{
    ExtensionManager* manager = supportsExtensions() ? extensionManagerOf(webProfile) : nullptr;
    return manager ? manager->installPath() : QString();
}

QList<ExtensionInfo> BrowserProfile::userExtensions() const
{
    ExtensionManager* manager = supportsExtensions() ? extensionManagerOf(webProfile) : nullptr;
    if (!manager) return {};
    const QString root = manager->installPath();
    QList<ExtensionInfo> out;
    for (const ExtensionInfo& info : manager->extensions())
        if (isUserExtension(info, root)) out << info;
    return out;
}

QList<ExtensionInfo> BrowserProfile::activeExtensions() const
{
    if (!flags.extensionsActive) return {};
    QList<ExtensionInfo> out;
    for (const ExtensionInfo& info : userExtensions())
        if (info.isLoaded() && info.isEnabled()) out << info;
    return out;
}

void BrowserProfile::failInstall(const QString& path, const QString& key)
{
    // An empty id and the file name tell the listener which install failed; `key` names the error
    // text.
    Q_EMIT extensionInstallFinished(QString(), QFileInfo(path).fileName(), key);
}

void BrowserProfile::installExtension(const QString& path)
{
    if (!supportsExtensions() || !extensionManagerOf(webProfile)) return;
    const QFileInfo source(path);
    if (source.isDir()) {
        const QString folder = source.absoluteFilePath();
        // A folder is queued as it is, with no temporary folder to delete afterwards.
        if (!QFileInfo::exists(folder + QStringLiteral("/manifest.json"))) {
            failInstall(path, QStringLiteral("ext.err.manifest"));
            return;
        }
        queuedInstalls.append({folder, QString()});
        startNextInstall();
        return;
    }

    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    // The archive's name becomes the temporary folder's prefix with unsafe characters replaced:
    // "my ext!.zip" gives "my_ext_-XXXXXX".
    QString base = source.completeBaseName().replace(unsafe, QStringLiteral("_"));
    if (base.isEmpty()) base = QStringLiteral("extension");
    QTemporaryDir temp(QDir::tempPath() + QLatin1Char('/') + base + QStringLiteral("-XXXXXX"));
    if (!temp.isValid()) {
        failInstall(path, QStringLiteral("ext.err.write"));
        return;
    }
    const int result = ExtensionArchive::extract(source.absoluteFilePath(), temp.path());
    if (result != ExtensionArchive::Ok) {
        temp.remove();
        failInstall(path, result == ExtensionArchive::WriteFailed ? QStringLiteral("ext.err.write")
                                                                  : QStringLiteral("ext.err.archive"));
        return;
    }
    // The manifest may lie in a subfolder of the archive; the manager is given the folder that
    // holds it.
    const QString root = ExtensionArchive::manifestRoot(temp.path());
    if (root.isEmpty()) {
        temp.remove();
        failInstall(path, QStringLiteral("ext.err.manifest"));
        return;
    }
    // Keep the temporary folder after this scope; onInstallFinished() deletes it once the manager
    // is done with it.
    temp.setAutoRemove(false);
    queuedInstalls.append({root, temp.path()});
    startNextInstall();
}

void BrowserProfile::startNextInstall()
{
    ExtensionManager* manager = extensionManagerOf(webProfile);
    // `installRunning` keeps at most one install with the manager; the rest wait in
    // `queuedInstalls` in the order they were asked for.
    if (installRunning || queuedInstalls.isEmpty() || !manager) return;
    const QueuedInstall next = queuedInstalls.takeFirst();
    // The temporary folder is recorded only at hand-off, so `pendingExtensionDirs` holds the
    // running install's folder and no other.
    if (!next.tempDir.isEmpty()) pendingExtensionDirs.append(next.tempDir);
    installRunning = true;
    manager->installExtension(next.root);
}

void BrowserProfile::onInstallFinished(const ExtensionInfo& info)
{
    installRunning = false;
    // At most one install is with the manager: this is its folder.
    if (!pendingExtensionDirs.isEmpty()) QDir(pendingExtensionDirs.takeFirst()).removeRecursively();
    syncExtensions();
    // The error is empty when the extension was installed.
    Q_EMIT extensionInstallFinished(info.id(), info.name(), info.isInstalled() ? QString() : info.error());
    Q_EMIT extensionsChanged();
    startNextInstall();
}

void BrowserProfile::removeExtension(const QString& id)
{
    ExtensionManager* manager = supportsExtensions() ? extensionManagerOf(webProfile) : nullptr;
    if (!manager) return;
    // Only user extensions can be removed; an unknown id does nothing.
    for (const ExtensionInfo& info : userExtensions()) {
        if (info.id() == id) {
            manager->uninstallExtension(info);
            return;
        }
    }
}

void BrowserProfile::syncExtensions()
{
    ExtensionManager* manager = supportsExtensions() ? extensionManagerOf(webProfile) : nullptr;
    if (!manager) {
        // Without a manager there is nothing to switch.
        lockDownExtensions();
        return;
    }
    const QString root = manager->installPath();
    bool changed = false;
    for (const ExtensionInfo& info : manager->extensions()) {
        // Bundled and unloaded extensions are left as they are.
        if (!isUserExtension(info, root) || !info.isLoaded()) continue;
        const bool wanted = flags.extensionsActive && enabledExtensions.contains(info.id());
        if (info.isEnabled() == wanted) continue;
        manager->setExtensionEnabled(info, wanted);
        changed = true;
    }
    // The signal fires only when at least one extension was switched.
    if (changed) Q_EMIT extensionStateChanged();
}

void BrowserProfile::lockDownExtensions()
{
    startupNote(QStringLiteral("lockDown skipped"));
}
