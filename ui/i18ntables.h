#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The interface texts, one compiled-in resource per language (:/i18n/<code>.json):
// a JSON array of [key, text] pairs, in the same key order in every language.
namespace I18nTables {

struct Entry
{
    QString key;
    QString text;
};

// Entries in file order.
using Table = QList<Entry>;

// The table of "en", "de", "fr", "it" or "zh"; empty for any other code, and
// empty with the reason in *error when the resource is missing or malformed.
Table forLanguage(const QString& code, QString* error = nullptr);

// One table from its JSON text; empty with the reason in *error when the text is
// not an array of [key, text] string pairs.
Table parse(const QByteArray& json, QString* error = nullptr);

} // namespace I18nTables
