#include "browser/browserprofile.h"
#include "browser/extensionmanager.h"

#include "browser/blocklist.h"
#include "browser/elementhiding.h"
#include "browser/localnames.h"
#include "browser/refuseveskscheme.h"
#include "browser/urlinterceptor.h"
#include "compat/qt64compat.h"
#include "storage/privatepaths.h"
#include "tor/startupnote.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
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

} // namespace

BrowserProfile::BrowserProfile(bool ephemeral_, bool disk_, QObject* parent) : QObject(parent)
{
    flags.ephemeral = ephemeral_;
    flags.disk = disk_ && !ephemeral_;
    startupNote(QStringLiteral("profile ephemeral=%1 disk=%2").arg(int(flags.ephemeral)).arg(int(flags.disk)));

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
        const QString cache = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/cache");
        PrivatePaths::makePrivateDir(storagePath());
        if (!cache.isEmpty()) PrivatePaths::makePrivateDir(cache);
        webProfile = Qt64Compat::createDiskProfile(QLatin1String(kDiskProfileName), storagePath(), cache, this);
    } else {
        webProfile = Qt64Compat::createOffTheRecordProfile(this, PrivatePaths::processScratchDir());
        webProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    QWebEngineSettings* engine = webProfile->settings();
    engine->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, true);
    engine->setAttribute(QWebEngineSettings::TouchIconsEnabled, true);

    webProfile->installUrlSchemeHandler(QByteArrayLiteral("vesk"), new RefuseVeskScheme(webProfile));

    interceptor = new UrlInterceptor(&flags, webProfile);
    QFile builtin(QStringLiteral(":/filter-hosts.txt"));
    if (builtin.open(QIODevice::ReadOnly))
        interceptor->builtinHosts = UrlInterceptor::hostSet(QString::fromUtf8(builtin.readAll()));
    webProfile->setUrlRequestInterceptor(interceptor);
    // The machine's own names are read now, before the first page asks for one.
    LocalNames::system();

    if (flags.ephemeral) {
        webProfile->setHttpUserAgent(QLatin1String(kAnonUserAgent));
        webProfile->setHttpAcceptLanguage(QLatin1String(kAnonLanguages));
    } else {
        static const QRegularExpression engineToken(QStringLiteral(" QtWebEngine/[^ ]+"));
        webProfile->setHttpUserAgent(webProfile->httpUserAgent().remove(engineToken));
    }

    engine->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    engine->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    startupNote(QStringLiteral("profile ready"));
}

bool BrowserProfile::wantsDisk(const VeskSettings& settings)
{
    return settings.keepLogins || settings.extensionsOn;
}

QString BrowserProfile::storagePath()
{
    return PrivatePaths::dataDir() + QStringLiteral("/profile");
}

bool BrowserProfile::supportsExtensions() const
{
    return !flags.ephemeral && flags.disk && webProfile && !webProfile->isOffTheRecord();
}

void BrowserProfile::apply(const VeskSettings& settings)
{
    flags.filterOn = settings.veskFilter;
    flags.httpsOnly = settings.httpsOnly;
    interceptor->extraHosts = UrlInterceptor::hostSet(settings.filterExtra);
    interceptor->allowHosts = UrlInterceptor::hostSet(settings.filterAllow);
    // The rule file is read only when wanted, after the start-up rather than
    // in its way: the first web request that reaches the rules waits for it.
    rulesWanted = settings.veskFilter && settings.ubolLists;
    interceptor->useProcessRuleList(rulesWanted);
    flags.hideElements = rulesWanted;
    if (rulesWanted && rulePreloadAllowed) {
        BlockList::preloadUbol();
        ElementHiding::preload();
    }

    const bool persistent = flags.disk && settings.keepLogins && !settings.clearCookiesOnExit;
    webProfile->setPersistentCookiesPolicy(persistent ? QWebEngineProfile::AllowPersistentCookies
                                                      : QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* engine = webProfile->settings();
    engine->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, !settings.blockPopups);
    webProfile->setHttpCacheMaximumSize(settings.lowRamMode ? 8 * 1024 * 1024 : 0);
    engine->setAttribute(QWebEngineSettings::TouchIconsEnabled, !settings.lowRamMode);

    flags.extensionsActive = settings.extensionsOn && supportsExtensions();
    enabledExtensions = QSet<QString>(settings.enabledExtensions.cbegin(), settings.enabledExtensions.cend());
}

void BrowserProfile::allowRulePreload()
{
    rulePreloadAllowed = true;
    if (rulesWanted) BlockList::preloadUbol();
}

void BrowserProfile::wipeOnExit(const VeskSettings& settings)
{
    if (settings.clearCookiesOnExit) webProfile->cookieStore()->deleteAllCookies();
    if (settings.clearCacheOnExit) webProfile->clearHttpCache();
    webProfile->clearAllVisitedLinks();
}

// Skeleton of the extension operations; the manager does the work.

QString BrowserProfile::extensionInstallPath() const
{
    return QString();
}

QList<ExtensionInfo> BrowserProfile::userExtensions() const
{
    return {};
}

QList<ExtensionInfo> BrowserProfile::activeExtensions() const
{
    return {};
}

void BrowserProfile::installExtension(const QString&) {}
void BrowserProfile::removeExtension(const QString&) {}
void BrowserProfile::syncExtensions() {}
