#pragma once

#include <QString>

// The built-in search templates and how a stored template is recognised. The
// settings store fills its defaults and reads old files with these, so they
// live here rather than with the search URLs of the browser.
namespace SearchTemplate {

QString ddg();
QString startpage();

// An http(s) address with a host once "%s" is in place.
bool isUsable(const QString& t);
// "ddg", "startpage" or "custom" for a template; an empty one is "ddg".
QString detect(const QString& t);
// Keeps a known stored identifier, otherwise recognises the engine in the template.
QString engineOrDetect(const QString& engine, const QString& templ);
// The template with "%s" appended when it has none, trimmed.
QString withPlaceholder(const QString& t);

} // namespace SearchTemplate
