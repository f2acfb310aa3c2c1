/*
 * Validates and classifies search URL templates in which %s marks the query. Each template is
 * trimmed and gets a trailing %s if it has none, then %s becomes a fixed token so QUrl can parse
 * it in strict mode; isUsable and detect both inspect that parsed URL, and engineOrDetect keeps a
 * known engine name or falls back to detect.
 */
#include "storage/searchtemplate.h"

#include <QStringList>
#include <QUrl>

namespace {

const QLatin1String kToken("VESKQUERYTOKEN");
const QLatin1String kDdgHost("duckduckgo.com");
const QLatin1String kStartpageHost("startpage.com");

QUrl parseTemplate(const QString& t)
{
    QString text = SearchTemplate::withPlaceholder(t);
    text.replace(QLatin1String("%s"), kToken);
    return QUrl(text, QUrl::StrictMode);
}

} // namespace

namespace SearchTemplate {

QString ddg()
{
    return QStringLiteral("https://duckduckgo.com/?q=%s");
}

QString startpage()
{
    return QStringLiteral("https://www.startpage.com/do/search?q=%s");
}

QString withPlaceholder(const QString& t)
{
    const QString trimmed = t.trimmed();
    return trimmed.contains(QLatin1String("%s")) ? trimmed : trimmed + QLatin1String("%s");
}

bool isUsable(const QString& t)
{
    if (t.trimmed().isEmpty()) return false;
    const QUrl url = parseTemplate(t);
    const QString scheme = url.scheme();
    return url.isValid() && !url.host(QUrl::FullyDecoded).isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QString detect(const QString& t)
{
    const QString custom = QStringLiteral("custom");
    // An empty template counts as the default engine.
    if (t.trimmed().isEmpty()) return QStringLiteral("ddg");
    const QUrl url = parseTemplate(t);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return custom;

    const QString host = url.host(QUrl::FullyDecoded).toLower();
    const QString path = url.path(QUrl::FullyDecoded);
    // Any other query text, a fragment, user info or an explicit port makes the template custom,
    // even on a known host.
    if (url.query(QUrl::FullyDecoded) != QLatin1String("q=") + kToken || url.hasFragment() ||
        !url.userInfo().isEmpty() || url.port() != -1)
        return custom;

    const auto hostIs = [&host](QLatin1String bare) { return host == bare || host == QLatin1String("www.") + bare; };
    if (hostIs(kDdgHost) && (path.isEmpty() || path == QLatin1String("/"))) return QStringLiteral("ddg");
    if (hostIs(kStartpageHost) && (path == QLatin1String("/do/search") || path == QLatin1String("/sp/search") ||
                                   path == QLatin1String("/search")))
        return QStringLiteral("startpage");
    return custom;
}

QString engineOrDetect(const QString& engine, const QString& templ)
{
    static const QStringList known{QStringLiteral("ddg"), QStringLiteral("startpage"), QStringLiteral("custom")};
    // An engine name outside these three, including an empty one, is detected from the template.
    return known.contains(engine) ? engine : detect(templ);
}

} // namespace SearchTemplate
