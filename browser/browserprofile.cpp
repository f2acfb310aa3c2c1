#include "browser/browserprofile.h"

#include "browser/refuseveskscheme.h"
#include "compat/qt64compat.h"
#include "storage/privatepaths.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

BrowserProfile::BrowserProfile(bool ephemeral_, bool disk_, QObject* parent)
    : QObject(parent), ephemeral(ephemeral_), disk(disk_ && !ephemeral_)
{
    PrivatePaths::makePrivateDir(PrivatePaths::dataDir());
    PrivatePaths::restrictDir(storagePath());
    webProfile = Qt64Compat::createOffTheRecordProfile(this);
    webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    webProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    webProfile->installUrlSchemeHandler(QByteArrayLiteral("vesk"), new RefuseVeskScheme(webProfile));
}

bool BrowserProfile::wantsDisk(const VeskSettings& settings)
{
    return settings.keepLogins || settings.extensionsOn;
}

QString BrowserProfile::storagePath()
{
    return PrivatePaths::dataDir() + QStringLiteral("/profile");
}

void BrowserProfile::apply(const VeskSettings&) {}

void BrowserProfile::wipeOnExit(const VeskSettings& settings)
{
    if (settings.clearCookiesOnExit) webProfile->cookieStore()->deleteAllCookies();
    if (settings.clearCacheOnExit) webProfile->clearHttpCache();
    webProfile->clearAllVisitedLinks();
}
