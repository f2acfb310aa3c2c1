#pragma once

#include <QString>

// Interface texts in five languages, looked up by dotted key when shown.
namespace I18n {

QString& currentLang();
void setLanguage(const QString& code);
QString tr(const QString& key);

} // namespace I18n
