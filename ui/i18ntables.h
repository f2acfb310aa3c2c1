#pragma once

#include <QString>

#include <cstddef>

// The compiled-in interface texts: one table per language, UTF-8 literals in
// the same key order in every table.
namespace I18nTables {

struct Entry
{
    const char* key;
    const char* text;
};

struct Table
{
    const Entry* entries = nullptr;
    std::size_t size = 0;

    const Entry* begin() const { return entries; }
    const Entry* end() const { return entries + size; }
};

// The table of "en", "de", "fr", "it" or "zh"; an empty table for any other code.
Table forLanguage(const QString& code);

} // namespace I18nTables
