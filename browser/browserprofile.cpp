#include "browser/browserprofile.h"

#include "browser/blocklist.h"
#include "browser/refuseveskscheme.h"
#include "browser/urlinterceptor.h"
#include "compat/qt64compat.h"
#include "storage/privatepaths.h"

#include <QFile>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

BrowserProfile::BrowserProfile(bool ephemeral_, bool disk_, QObject* parent) : QObject(parent)
{
    flags.ephemeral = ephemeral_;
    flags.disk = disk_ && !ephemeral_;
    PrivatePaths::makePrivateDir(PrivatePaths::dataDir());
    PrivatePaths::restrictDir(storagePath());
    webProfile = Qt64Compat::createOffTheRecordProfile(this);
    webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    webProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    webProfile->installUrlSchemeHandler(QByteArrayLiteral("vesk"), new RefuseVeskScheme(webProfile));

    interceptor = new UrlInterceptor(&flags, webProfile);
    QFile builtin(QStringLiteral(":/filter-hosts.txt"));
    if (builtin.open(QIODevice::ReadOnly))
        interceptor->builtinHosts = UrlInterceptor::hostSet(QString::fromUtf8(builtin.readAll()));
    webProfile->setUrlRequestInterceptor(interceptor);
}

bool BrowserProfile::wantsDisk(const VeskSettings& settings)
{
    return settings.keepLogins || settings.extensionsOn;
}

QString BrowserProfile::storagePath()
{
    return PrivatePaths::dataDir() + QStringLiteral("/profile");
}

void BrowserProfile::apply(const VeskSettings& settings)
{
    flags.filterOn = settings.veskFilter;
    interceptor->extraHosts = UrlInterceptor::hostSet(settings.filterExtra);
    interceptor->allowHosts = UrlInterceptor::hostSet(settings.filterAllow);
    // The rule file is read on first use, so never while the filter is off.
    interceptor->ubol = settings.veskFilter && settings.ubolLists ? BlockList::ubol() : nullptr;
}

void BrowserProfile::wipeOnExit(const VeskSettings& settings)
{
    if (settings.clearCookiesOnExit) webProfile->cookieStore()->deleteAllCookies();
    if (settings.clearCacheOnExit) webProfile->clearHttpCache();
    webProfile->clearAllVisitedLinks();
}
