#pragma once

#include <QString>

// Interface texts in five languages, looked up by dotted key when shown.
namespace I18n {

// The current language code: "en", "de", "fr", "it" or "zh"; starts as "en".
QString& currentLang();
// Takes "system" (or an empty string) and follows the system locale, or one of the
// five codes in any letter case; anything else selects English. Also installs
// Qt's own catalogue for that language into the application, if one exists.
void setLanguage(const QString& code);
// The text of a key in the current language, else in English, else the key itself.
QString tr(const char* key);
// The same for a key already held as a QString (QStringLiteral or QLatin1String).
QString tr(const QString& key);
// Reads the texts of every language now instead of on the first lookup. Safe
// on any thread, alongside lookups.
void prepare();

} // namespace I18n
