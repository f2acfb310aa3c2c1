/*
 * Reads an extension's manifest and lists, as translation keys, what it declares that cannot run
 * here. A background entry gives one key, and each permission outside a small allowed set maps to
 * one of five groups. The keys are then reduced to one each and put in a fixed order. A manifest
 * that fails to read yields an empty list.
 */
#include "browser/extensionlimits.h"

#include "browser/extensionmanifest.h"

namespace {

// What a content script or an extension page can use here: the rest of the
// permissions need parts of the browser that this engine does not give them.
bool runsHere(const QString& permission)
{
    static const QStringList kFine{QStringLiteral("storage"), QStringLiteral("unlimitedStorage"),
                                   QStringLiteral("activeTab")};
    return kFine.contains(permission) || permission.contains(QLatin1String("://")) ||
           permission == QLatin1String("<all_urls>");
}

QString limitOf(const QString& permission)
{
    static const QStringList kRequests{QStringLiteral("webRequest"),
                                       QStringLiteral("webRequestBlocking"),
                                       QStringLiteral("webRequestAuthProvider"),
                                       QStringLiteral("declarativeNetRequest"),
                                       QStringLiteral("declarativeNetRequestWithHostAccess"),
                                       QStringLiteral("declarativeNetRequestFeedback")};
    static const QStringList kTabs{QStringLiteral("tabs"),      QStringLiteral("tabGroups"),
                                   QStringLiteral("windows"),   QStringLiteral("webNavigation"),
                                   QStringLiteral("scripting"), QStringLiteral("sessions"),
                                   QStringLiteral("history"),   QStringLiteral("topSites")};
    static const QStringList kCookies{QStringLiteral("cookies"), QStringLiteral("browsingData")};
    static const QStringList kProxy{QStringLiteral("proxy"), QStringLiteral("privacy"),
                                    QStringLiteral("contentSettings"), QStringLiteral("dns")};
    if (kRequests.contains(permission)) return QStringLiteral("ext.limit.requests");
    if (kTabs.contains(permission)) return QStringLiteral("ext.limit.tabs");
    if (kCookies.contains(permission)) return QStringLiteral("ext.limit.cookies");
    if (kProxy.contains(permission)) return QStringLiteral("ext.limit.proxy");
    // A permission no list names still shows, as "other", so unknown permissions are never hidden.
    return QStringLiteral("ext.limit.other");
}

} // namespace

QStringList extensionLimits(const QString& extensionFolder)
{
    // Read with an empty locale: only permissions and background are used, and those are never
    // localized.
    const ExtensionManifest manifest = ExtensionManifest::read(extensionFolder, QString());
    if (!manifest.error.isEmpty()) return {};
    QStringList found;
    if (manifest.background) found << QStringLiteral("ext.limit.background");
    for (const QString& permission : manifest.permissions)
        if (!runsHere(permission)) found << limitOf(permission);
    // In the order the row shows them, each once.
    static const QStringList kOrder{QStringLiteral("ext.limit.background"), QStringLiteral("ext.limit.requests"),
                                    QStringLiteral("ext.limit.tabs"),       QStringLiteral("ext.limit.cookies"),
                                    QStringLiteral("ext.limit.proxy"),      QStringLiteral("ext.limit.other")};
    QStringList ordered;
    // Walking kOrder rather than found drops duplicates: "webRequest" plus "webRequestBlocking"
    // gives "ext.limit.requests" once.
    for (const QString& key : kOrder)
        if (found.contains(key)) ordered << key;
    return ordered;
}
