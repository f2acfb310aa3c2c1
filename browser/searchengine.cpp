#include "browser/searchengine.h"

#include "storage/vesksettings.h"

#include <QStringList>

#include <cstdlib>
#include <cstring>

namespace {

const QLatin1String kToken("VESKQUERYTOKEN");
const QLatin1String kDdgHost("duckduckgo.com");
const QLatin1String kStartpageHost("startpage.com");

QString withPlaceholder(const QString& t)
{
    const QString trimmed = t.trimmed();
    return trimmed.contains(QLatin1String("%s")) ? trimmed : trimmed + QLatin1String("%s");
}

QUrl parseTemplate(const QString& t)
{
    QString text = withPlaceholder(t);
    text.replace(QLatin1String("%s"), kToken);
    return QUrl(text, QUrl::StrictMode);
}

QString& inheritedTemplate()
{
    static QString value;
    return value;
}

} // namespace

namespace SearchEngine {

QString ddgTemplate()
{
    return QStringLiteral("https://duckduckgo.com/?q=%s");
}

QString startpageTemplate()
{
    return QStringLiteral("https://www.startpage.com/do/search?q=%s");
}

bool isUsableTemplate(const QString& t)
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
    if (t.trimmed().isEmpty()) return QStringLiteral("ddg");
    const QUrl url = parseTemplate(t);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return custom;

    const QString host = url.host(QUrl::FullyDecoded).toLower();
    const QString path = url.path(QUrl::FullyDecoded);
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

QString templateFor(const VeskSettings& settings, bool* fellBack)
{
    if (fellBack) *fellBack = false;
    if (settings.searchEngine == QLatin1String("startpage")) return startpageTemplate();
    if (settings.searchEngine == QLatin1String("custom")) {
        if (isUsableTemplate(settings.searchTemplate)) return settings.searchTemplate.trimmed();
        if (fellBack) *fellBack = true;
    }
    return ddgTemplate();
}

QUrl urlFor(const QString& templ, const QString& query)
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(query));
    QString text = withPlaceholder(templ);
    text.replace(QLatin1String("%s"), encoded);
    return QUrl(text, QUrl::TolerantMode);
}

void takeInherited()
{
    char* raw = std::getenv("VESK_SEARCH");
    if (!raw) return;
    const QString value = QString::fromUtf8(raw);
    // Wipe the bytes first: unsetenv only drops the pointer.
    std::memset(raw, 0, std::strlen(raw));
    ::unsetenv("VESK_SEARCH");
    if (isUsableTemplate(value)) inheritedTemplate() = value.trimmed();
}

QString inherited()
{
    return inheritedTemplate();
}

void clearInherited()
{
    inheritedTemplate().clear();
}

} // namespace SearchEngine

QString engineOrDetect(const QString& engine, const QString& templ)
{
    static const QStringList known{QStringLiteral("ddg"), QStringLiteral("startpage"), QStringLiteral("custom")};
    return known.contains(engine) ? engine : SearchEngine::detect(templ);
}
