#pragma once

#include <QString>
#include <QUrl>

struct VeskSettings;

// Turns the user's search choice into search URLs, and carries the search
// template of a normal window into an Onionize process. The built-in templates
// themselves are SearchTemplate's (storage/searchtemplate.h).
namespace SearchEngine {

QString templateFor(const VeskSettings& settings, bool* fellBack = nullptr);
QUrl urlFor(const QString& templ, const QString& query);

void takeInherited();
QString inherited();
void clearInherited();

} // namespace SearchEngine
