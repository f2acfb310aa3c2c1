#pragma once

#include "browser/blocklist.h"
#include "browser/hostkey.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The element-hiding rules of the filter lists, from lists/filter-hide.txt
// (UTF-8, one rule a line, "# " starts a comment):
//   "##sel"             hide what matches sel on every page (generic)
//   "a.test,~b.a.test##sel"  only on pages of a.test, not of b.a.test (specific)
//   "#@#sel", "a.test#@#sel" never hide sel, everywhere or on a.test
//   "@@a.test elemhide"      pages of a.test hide nothing
//   "@@a.test generichide"   pages of a.test use only their specific rules
//   "@@||a.test/path^ elemhide"  the same for the pages whose address matches
//                            the pattern (the rule file's address patterns)
// A page gets its specific rules as one style sheet at document start; after
// it has loaded, the generic rules that name no class or id, and those keyed
// by the class and id names it shows, there and later.
class ElementHiding
{
public:
    // The process-wide rules from lists/filter-hide.txt next to the executable,
    // read on the first call (or taken from preload, waiting for it).
    static const ElementHiding* process();
    static void preload();
    // The process-wide rules when they have been read, without waiting; null before.
    static const ElementHiding* processIfReady();

    bool load(const QString& path);
    bool parseLine(const QByteArray& line);

    // Whether pages on `host` (lower case) hide anything, and their generic rules too.
    bool hidesOn(const QByteArray& host) const;
    bool hidesGenericOn(const QByteArray& host) const;
    // The same for the page at `url` (encoded), whose host is `host`: address patterns count too.
    bool hidesOnPage(const QByteArray& url, const QByteArray& host) const;
    bool hidesGenericOnPage(const QByteArray& url, const QByteArray& host) const;
    // The selectors for a page on `host` at document start: its specific rules.
    QList<QByteArray> pageSelectors(const QByteArray& host) const;
    // The generic rules that name no class or id, for a page on `host` once it has loaded:
    // matching their attributes on every element while the page parses would slow it down.
    QList<QByteArray> unkeyedSelectors(const QByteArray& host) const;
    // The generic selectors keyed by these names (".class", "#id") for a page on `host`.
    QList<QByteArray> genericSelectors(const QByteArray& host, const QStringList& names) const;
    // "sel{display:none!important}" lines, one rule per selector so that one the
    // engine does not know spoils no other.
    static QString styleSheet(const QList<QByteArray>& selectors);
    // The class or id ("." or "#" and the name) that every match of a selector
    // carries, or empty when it names none for sure.
    static QByteArray keyOf(const QByteArray& selector);

    int genericCount() const { return genericRules; }
    int specificCount() const { return specificRules; }
    int exceptionCount() const { return exceptionRules; }

private:
    struct Specific
    {
        QByteArray selector;
        QList<QByteArray> notSites;
    };

    bool excepted(const QByteArray& host, const QByteArray& selector) const;
    void addException(const QByteArray& site, const QByteArray& selector);
    static bool onHostOrParent(const QSet<HostKey>& set, const QByteArray& host);

    // The loaded file, which the selectors of its lines are views into.
    QByteArray text;
    QHash<QByteArray, QList<QByteArray>> genericByKey;
    QList<QByteArray> genericUnkeyed;
    QHash<HostKey, QList<Specific>> specific;
    QSet<QByteArray> exceptedEverywhere;
    // A site's exceptions are few: a list holds them in a fraction of a set's memory.
    QHash<HostKey, QList<QByteArray>> exceptedOn;
    QSet<HostKey> noHiding;
    QSet<HostKey> noGeneric;
    // Pages by address pattern, each pattern a block rule for the page itself.
    BlockList noHidingPages;
    BlockList noGenericPages;
    int genericRules = 0;
    int specificRules = 0;
    int exceptionRules = 0;
};
