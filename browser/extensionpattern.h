#pragma once

#include <QRegularExpression>
#include <QString>

class QUrl;

// A match pattern of content_scripts ("*://*.example.com/*", "<all_urls>"),
// held as one regular expression over matchText() that the injected script
// also uses, so both sides decide alike. A pattern that is not valid matches
// nothing.
class ExtensionPattern
{
public:
    explicit ExtensionPattern(const QString& pattern);

    bool isValid() const { return !source.isEmpty(); }
    // Source of a regular expression that means the same in JavaScript and in PCRE.
    QString regex() const { return source; }
    bool matches(const QUrl& url) const;

    // scheme://host[:port]/path[?query]: the address without user, password or
    // fragment, as location.protocol, host, pathname and search give it.
    static QString matchText(const QUrl& url);

private:
    QString source;
    QRegularExpression compiled;
};
