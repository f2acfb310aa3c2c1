/*
 * Resolves the user's search setting to a template and fills a query into it, falling back to
 * SearchTemplate::ddg() for any other or unusable choice. A template inherited through the
 * VESK_SEARCH environment variable is read once by takeInherited() into a process-wide string that
 * inherited() and clearInherited() share.
 */
#include "browser/searchengine.h"

#include "storage/searchtemplate.h"
#include "storage/vesksettings.h"

#include <cstdlib>
#include <cstring>

namespace {

QString& inheritedTemplate()
{
    static QString value;
    return value;
}

} // namespace

namespace SearchEngine {

QString templateFor(const VeskSettings& settings, bool* fellBack)
{
    if (fellBack) *fellBack = false;
    if (settings.searchEngine == QLatin1String("startpage")) return SearchTemplate::startpage();
    if (settings.searchEngine == QLatin1String("custom")) {
        if (SearchTemplate::isUsable(settings.searchTemplate)) return settings.searchTemplate.trimmed();
        // Reported only when "custom" was chosen but its template is unusable.
        if (fellBack) *fellBack = true;
    }
    return SearchTemplate::ddg();
}

QUrl urlFor(const QString& templ, const QString& query)
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(query));
    QString text = SearchTemplate::withPlaceholder(templ);
    // Every "%s" gets the percent-encoded query, e.g. "a b" becomes "a%20b".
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
    // An unusable value is dropped, though the variable is already wiped and unset.
    if (SearchTemplate::isUsable(value)) inheritedTemplate() = value.trimmed();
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
