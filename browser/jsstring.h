#pragma once

#include <QString>

// A script string literal, quotes included, that evaluates to `text`: safe to
// splice into a script run in any page.
QString jsString(const QString& text);
