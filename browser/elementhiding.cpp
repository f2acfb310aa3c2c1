/*
 * Parses the element-hiding list into lookup tables and answers, for a host or page address, which
 * selectors apply. load keeps the whole file in text and passes each trimmed, non-comment line to
 * parseLine. parseLine sorts the line into page switches, exceptions, generic rules keyed by class
 * or id, or specific rules per site, and load finishes the address-pattern tables at the end.
 * Queries walk the host and each parent domain through anyLevel, and excepted filters every
 * selector they return. One process-wide instance is built on a background thread by preload and
 * handed out by process and processIfReady.
 */
#include "browser/elementhiding.h"

#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QFile>

namespace {

// Stays invalid until preload assigns it, which processIfReady detects through valid().
std::shared_future<const ElementHiding*>& processLoad()
{
    static std::shared_future<const ElementHiding*> load;
    return load;
}

// Bytes allowed in a class or id name for keyOf: ASCII letters, digits, '-', '_', and every byte
// of a multi-byte UTF-8 sequence.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           uchar(c) >= 0x80;
}

// Calls `visit` with the host and each parent domain, as views into it.
template <typename Visit> bool anyLevel(const QByteArray& host, Visit visit)
{
    // Example: "a.b.test" visits "a.b.test", "b.test" and "test", and stops at the first visit
    // that returns true. The views point into host, so host must outlive the walk.
    qsizetype pos = 0;
    for (;;) {
        if (visit(HostKey{QByteArray::fromRawData(host.constData() + pos, host.size() - pos)})) return true;
        const qsizetype dot = host.indexOf('.', pos);
        if (dot < 0 || dot + 1 >= host.size()) return false;
        pos = dot + 1;
    }
}

// A host matches its site or a subdomain at a label boundary: "b.a.test" is within "a.test", but
// "ba.test" is not.
bool within(const QByteArray& host, const QByteArray& site)
{
    if (host.size() == site.size()) return host == site;
    return host.size() > site.size() && host.endsWith(site) && host.at(host.size() - site.size() - 1) == '.';
}

} // namespace

void ElementHiding::preload()
{
    // call_once starts a single load, however many callers arrive. The rules are a function-local
    // static, so the returned pointer lives as long as the process. A file that cannot be opened
    // yields an empty rule set, not null.
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/lists/filter-hide.txt");
        processLoad() = std::async(std::launch::async, [path]() -> const ElementHiding* {
                            static ElementHiding rules;
                            rules.load(path);
                            return &rules;
                        }).share();
    });
}

const ElementHiding* ElementHiding::processIfReady()
{
    const auto& load = processLoad();
    // A zero timeout polls the load without blocking.
    if (!load.valid() || load.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    return load.get();
}

const ElementHiding* ElementHiding::process()
{
    // preload first, so a caller that arrives before preloading is allowed still gets the rules,
    // blocking until the read ends.
    preload();
    return processLoad().get();
}

bool ElementHiding::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The text stays whole: selectors are views into it, not a copy each.
    text = file.readAll();
    const char* const data = text.constData();
    // '\r' of CRLF lines is trimmed as whitespace. "##sel" is not a comment, because only "#"
    // alone or "# " starts one.
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) end = text.size();
        qsizetype from = start;
        qsizetype to = end;
        start = end + 1;
        while (from < to && QChar::isSpace(uchar(data[from])))
            ++from;
        while (to > from && QChar::isSpace(uchar(data[to - 1])))
            --to;
        const QByteArray line = QByteArray::fromRawData(data + from, to - from);
        if (line.isEmpty() || line == "#" || line.startsWith("# ")) continue;
        parseLine(line);
    }
    // Tables made here, on the loading thread, not by whichever reader comes first.
    noHidingPages.finish();
    noGenericPages.finish();
    return true;
}

bool ElementHiding::parseLine(const QByteArray& line)
{
    // Exactly two space-separated fields, a host or pattern and an option; any other form is
    // rejected. Example: "@@a.test generichide" adds "a.test" to noGeneric.
    if (line.startsWith("@@")) {
        const QList<QByteArray> parts = line.mid(2).split(' ');
        if (parts.size() != 2 || parts.at(0).isEmpty()) return false;
        const bool all = parts.at(1) == "elemhide";
        if (!all && parts.at(1) != "generichide") return false;
        // An address pattern ("||a.test/path^", "/forum/*"): a rule that matches the page itself.
        const QByteArray& key = parts.at(0);
        if (key.contains('|') || key.contains('*') || key.contains('^') || key.contains('/'))
            return (all ? noHidingPages : noGenericPages).parseLine(key + " types=main_frame");
        (all ? noHiding : noGeneric).insert(HostKey{key.toLower()});
        return true;
    }

    // Example: "a.test##.ad" has mark 6, the selector starts at 8 and is ".ad", and the site list
    // is "a.test".
    const qsizetype mark = line.indexOf('#');
    if (mark < 0) return false;
    const bool exception = line.mid(mark, 3) == "#@#";
    if (!exception && line.mid(mark, 2) != "##") return false;
    qsizetype from = mark + (exception ? 3 : 2);
    qsizetype to = line.size();
    while (from < to && QChar::isSpace(uchar(line.at(from))))
        ++from;
    while (to > from && QChar::isSpace(uchar(line.at(to - 1))))
        --to;
    // A line of the loaded text keeps its selector there; any other gets a copy.
    const bool inText = !text.isEmpty() && line.constData() >= text.constData() &&
                        line.constData() + line.size() <= text.constData() + text.size();
    const QByteArray selector =
        inText ? QByteArray::fromRawData(line.constData() + from, to - from) : line.sliced(from, to - from);
    // A "{" would let a rule reach out of its selector into the style sheet.
    if (selector.isEmpty() || selector.contains('{') || selector.contains('}')) return false;

    // The text before the marker is split on commas and lower-cased; a '~' entry is a negated
    // site. A lone "~" or a blank entry is dropped, and a prefix that leaves no entry at all
    // rejects the line.
    QList<QByteArray> sites;
    QList<QByteArray> notSites;
    if (mark > 0) {
        for (const QByteArray& entry : line.left(mark).split(',')) {
            const QByteArray name = entry.trimmed().toLower();
            if (name.startsWith('~')) {
                if (name.size() > 1) notSites << name.mid(1);
            } else if (!name.isEmpty()) {
                sites << name;
            }
        }
        if (sites.isEmpty() && notSites.isEmpty()) return false;
    }

    // Without sites, the exception holds on every host. With sites, it is stored per site, and
    // excepted also applies it to their subdomains through anyLevel.
    if (exception) {
        if (sites.isEmpty() && notSites.isEmpty()) {
            exceptedEverywhere.insert(selector);
        } else {
            for (const QByteArray& site : sites)
                addException(site, selector);
        }
        ++exceptionRules;
        return true;
    }

    // Example: "~b.test##.ad" becomes a generic ".ad" plus an exception on b.test, so neither
    // b.test nor its subdomains hide it.
    if (sites.isEmpty()) {
        // Generic, but not on the negated sites.
        const QByteArray key = keyOf(selector);
        if (key.isEmpty())
            genericUnkeyed << selector;
        else
            genericByKey[key] << selector;
        for (const QByteArray& site : notSites)
            addException(site, selector);
        ++genericRules;
        return true;
    }
    // The rule is stored under each listed site with its negated sites, which pageSelectors checks
    // with within. The count still rises once per line.
    for (const QByteArray& site : sites)
        specific[HostKey{site}] << Specific{selector, notSites};
    ++specificRules;
    return true;
}

void ElementHiding::addException(const QByteArray& site, const QByteArray& selector)
{
    // A linear check keeps duplicates out; the lists are short.
    QList<QByteArray>& selectors = exceptedOn[HostKey{site}];
    if (!selectors.contains(selector)) selectors << selector;
}

bool ElementHiding::onHostOrParent(const QSet<HostKey>& set, const QByteArray& host)
{
    // An empty set skips the domain walk.
    if (set.isEmpty()) return false;
    return anyLevel(host, [&set](const HostKey& key) { return set.contains(key); });
}

bool ElementHiding::hidesOn(const QByteArray& host) const
{
    return !onHostOrParent(noHiding, host);
}

bool ElementHiding::hidesGenericOn(const QByteArray& host) const
{
    return hidesOn(host) && !onHostOrParent(noGeneric, host);
}

namespace {

bool matchesPage(const BlockList& patterns, const QByteArray& url, const QByteArray& host)
{
    // With no patterns or no address, nothing matches. Otherwise the page is tested as a
    // main-frame request.
    return patterns.patternCount() > 0 && !url.isEmpty() &&
           patterns.blocksAddress(url, host, QByteArray(),
                                  BlockList::typeBit(QWebEngineUrlRequestInfo::ResourceTypeMainFrame));
}

} // namespace

bool ElementHiding::hidesOnPage(const QByteArray& url, const QByteArray& host) const
{
    return hidesOn(host) && !matchesPage(noHidingPages, url, host);
}

bool ElementHiding::hidesGenericOnPage(const QByteArray& url, const QByteArray& host) const
{
    // An elemhide switch, through hidesOnPage, also turns off the generic rules.
    return hidesOnPage(url, host) && hidesGenericOn(host) && !matchesPage(noGenericPages, url, host);
}

bool ElementHiding::excepted(const QByteArray& host, const QByteArray& selector) const
{
    // Exceptions that hold everywhere are checked first, then those of the host and each parent.
    if (exceptedEverywhere.contains(selector)) return true;
    if (exceptedOn.isEmpty()) return false;
    return anyLevel(host, [&](const HostKey& key) {
        const auto it = exceptedOn.constFind(key);
        return it != exceptedOn.constEnd() && it->contains(selector);
    });
}

QList<QByteArray> ElementHiding::pageSelectors(const QByteArray& host) const
{
    QList<QByteArray> out;
    // Example: the rule "a.test,~b.a.test##.x" on host "c.b.a.test" is found while visiting
    // "a.test" and then skipped, because the host is within "b.a.test". The visitor always returns
    // false, so every level is searched, and seen keeps each selector once.
    if (!hidesOn(host)) return out;
    QSet<QByteArray> seen;
    anyLevel(host, [&](const HostKey& key) {
        const auto it = specific.constFind(key);
        if (it == specific.constEnd()) return false;
        for (const Specific& rule : *it) {
            bool skip = false;
            for (const QByteArray& site : rule.notSites)
                skip = skip || within(host, site);
            if (!skip && !excepted(host, rule.selector) && !seen.contains(rule.selector)) {
                seen.insert(rule.selector);
                out << rule.selector;
            }
        }
        return false;
    });
    return out;
}

QList<QByteArray> ElementHiding::unkeyedSelectors(const QByteArray& host) const
{
    QList<QByteArray> out;
    // Only host-level switches are checked here; address patterns are the caller's concern.
    if (!hidesGenericOn(host)) return out;
    for (const QByteArray& selector : genericUnkeyed)
        if (!excepted(host, selector)) out << selector;
    return out;
}

QList<QByteArray> ElementHiding::genericSelectors(const QByteArray& host, const QStringList& names) const
{
    QList<QByteArray> out;
    if (!hidesGenericOn(host)) return out;
    for (const QString& name : names) {
        // Names are exact UTF-8 keys, matching what keyOf stored, for example ".ad".
        const auto it = genericByKey.constFind(name.toUtf8());
        if (it == genericByKey.constEnd()) continue;
        for (const QByteArray& selector : *it)
            if (!excepted(host, selector)) out << selector;
    }
    return out;
}

QString ElementHiding::styleSheet(const QList<QByteArray>& selectors)
{
    // Example: [".a", "#b"] gives ".a{display:none!important}\n#b{display:none!important}\n".
    QByteArray css;
    for (const QByteArray& selector : selectors)
        css += selector + "{display:none!important}\n";
    return QString::fromUtf8(css);
}

QByteArray ElementHiding::keyOf(const QByteArray& selector)
{
    // Escapes and anything between brackets, parentheses or quotes could hide a
    // "." or "#" that is no class or id, or one inside :not(): those name no key.
    for (char c : selector)
        if (c == '\\' || c == '(' || c == '[' || c == '"' || c == '\'' || c == ',') return QByteArray();
    // Every element a compound names must be on the page for the selector to match.
    for (qsizetype i = 0; i < selector.size(); ++i) {
        // Examples: "div.ad:hover" gives ".ad"; ".x.y" gives ".x", the first name; "a#" has an
        // empty name and scanning goes on; "div" has no key and gives empty.
        const char c = selector.at(i);
        if (c != '.' && c != '#') continue;
        qsizetype end = i + 1;
        while (end < selector.size() && isNameChar(selector.at(end)))
            ++end;
        // A pseudo-class or more after the name is fine; an empty name is not a key.
        if (end > i + 1) return selector.mid(i, end - i);
    }
    return QByteArray();
}
