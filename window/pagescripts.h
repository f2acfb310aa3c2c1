#pragma once

#include <QString>

// Tells a built-in page the interface language.
QString qrcLangJs();

// Tells the filter's information page what the filter has on, with the counts
// of the lists once they have been read.
QString qrcFilterStateJs(bool listsOn);

// A script string literal, quotes included, that evaluates to text.
QString jsString(const QString& text);
