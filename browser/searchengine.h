#pragma once

#include <QString>
#include <QUrl>

struct VeskSettings;

// Turns the user's search choice into search URLs, and carries the search
// template of a normal window into an Onionize process.
namespace SearchEngine {

QString ddgTemplate();
QString startpageTemplate();

bool isUsableTemplate(const QString& t);
QString detect(const QString& t);
QString templateFor(const VeskSettings& settings, bool* fellBack = nullptr);
QUrl urlFor(const QString& templ, const QString& query);

void takeInherited();
QString inherited();
void clearInherited();

} // namespace SearchEngine

// Keeps a known stored identifier, otherwise recognises the engine in the template.
QString engineOrDetect(const QString& engine, const QString& templ);
