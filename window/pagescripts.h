#pragma once

#include <QString>

// Tells a built-in page the interface language.
QString qrcLangJs();

// A script string literal, quotes included, that evaluates to text.
QString jsString(const QString& text);
