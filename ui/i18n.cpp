#include "ui/i18n.h"

#include <QHash>

// Placeholder: the English texts the window needs until the full tables land.
namespace I18n {

QString& currentLang()
{
    static QString lang = QStringLiteral("en");
    return lang;
}

void setLanguage(const QString&) {}

QString tr(const QString& key)
{
    static const QHash<QString, QString> en{
        {QStringLiteral("app.name"), QStringLiteral("Vesk Browser")},
        {QStringLiteral("app.anon"), QStringLiteral("Vesk Browser · Onionize")},
        {QStringLiteral("search.placeholder"), QStringLiteral("Search privately or enter an address")},
        {QStringLiteral("find.placeholder"), QStringLiteral("Find in page")},
        {QStringLiteral("find"), QStringLiteral("Find")},
        {QStringLiteral("find.next"), QStringLiteral("Next")},
        {QStringLiteral("find.prev"), QStringLiteral("Prev")},
        {QStringLiteral("onionize"), QStringLiteral("Onionize")},
        {QStringLiteral("onion.on"), QStringLiteral("Onion")},
        {QStringLiteral("anon"), QStringLiteral("Onion")},
        {QStringLiteral("onion.tip"), QStringLiteral("Onionize window: a private session through bundled Tor.")},
        {QStringLiteral("settings"), QStringLiteral("Settings")},
        {QStringLiteral("settings.passwords"), QStringLiteral("Passwords")},
        {QStringLiteral("newtab"), QStringLiteral("New Tab")},
        {QStringLiteral("downloads"), QStringLiteral("Downloads")},
        {QStringLiteral("open.folder"), QStringLiteral("Open folder")},
        {QStringLiteral("hide"), QStringLiteral("Hide")},
        {QStringLiteral("back"), QStringLiteral("Back")},
        {QStringLiteral("forward"), QStringLiteral("Forward")},
        {QStringLiteral("reload"), QStringLiteral("Reload")},
        {QStringLiteral("mute"), QStringLiteral("Mute tab")},
        {QStringLiteral("bookmarks"), QStringLiteral("Bookmarks")},
        {QStringLiteral("bookmark.page"), QStringLiteral("Bookmark this page")},
    };
    const auto it = en.constFind(key);
    return it == en.constEnd() ? key : *it;
}

} // namespace I18n
