#include "browser/blocklist.h"

#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QFile>

namespace {

// Bit i of a type mask stands for kTypeNames[i].
const char* const kTypeNames[] = {"main_frame", "sub_frame", "stylesheet",     "script",    "image",
                                  "font",       "object",    "xmlhttprequest", "ping",      "csp_report",
                                  "media",      "websocket", "webtransport",   "webbundle", "other"};
constexpr int kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

enum TypeIndex {
    MainFrame = 0,
    SubFrame = 1,
    Stylesheet = 2,
    Script = 3,
    Image = 4,
    Font = 5,
    Object = 6,
    XmlHttpRequest = 7,
    Ping = 8,
    CspReport = 9,
    Media = 10,
    WebSocket = 11,
    Other = 14
};

// A dot before `from`, or -1; QByteArray::lastIndexOf treats a negative start as "from the end".
qsizetype dotBefore(const QByteArray& host, qsizetype from)
{
    return from < 0 ? -1 : host.lastIndexOf('.', from);
}

// The site itself or one of its subdomains.
bool isWithin(const QByteArray& host, const QByteArray& site)
{
    if (host.size() == site.size()) return host == site;
    return host.size() > site.size() && host.endsWith(site) && host.at(host.size() - site.size() - 1) == '.';
}

bool isWithinAny(const QByteArray& host, const QList<QByteArray>& sites)
{
    for (const QByteArray& site : sites)
        if (isWithin(host, site)) return true;
    return false;
}

// The registrable part of a host as a view into it (see siteOf).
QByteArrayView siteSpan(const QByteArray& host)
{
    const qsizetype last = host.lastIndexOf('.');
    if (last <= 0) return host;
    const qsizetype before = dotBefore(host, last - 1);
    if (before < 0) return host;
    const qsizetype lastLabel = host.size() - last - 1;
    const qsizetype labelBefore = last - before - 1;
    // "co.uk", "com.au": a country code under a short second level keeps three labels.
    if (lastLabel == 2 && labelBefore <= 3) {
        const qsizetype third = dotBefore(host, before - 1);
        return third < 0 ? QByteArrayView(host) : QByteArrayView(host).sliced(third + 1);
    }
    return QByteArrayView(host).sliced(before + 1);
}

} // namespace

namespace {

std::shared_future<const BlockList*>& ubolLoad()
{
    static std::shared_future<const BlockList*> load;
    return load;
}

} // namespace

void BlockList::preloadUbol()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/lists/filter-ubol.txt");
        ubolLoad() = std::async(std::launch::async, [path]() -> const BlockList* {
                         static BlockList list;
                         list.load(path);
                         return &list;
                     }).share();
    });
}

const BlockList* BlockList::ubol()
{
    preloadUbol();
    return ubolLoad().get();
}

bool BlockList::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    simpleHosts.reserve(data.count('\n'));
    const char* const text = data.constData();
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0) end = data.size();
        qsizetype from = start;
        qsizetype to = end;
        start = end + 1;
        while (from < to && QChar::isSpace(uchar(text[from])))
            ++from;
        while (to > from && QChar::isSpace(uchar(text[to - 1])))
            --to;
        if (from == to || text[from] == '#') continue;
        // A copy of its own: the tables keep parts of it after `data` is gone.
        parseLine(QByteArray(text + from, to - from));
    }
    return true;
}

bool BlockList::parseLine(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    // The bulk of a rule file: a bare host, a block of every type but main_frame.
    if (space < 0 && !line.startsWith("@@")) {
        if (line.isEmpty()) return false;
        simpleHosts[HostKey{line}] |= kDefaultTypes;
        return true;
    }

    Rule rule;
    QByteArray key = space < 0 ? line : line.left(space);
    if (key.startsWith("@@")) {
        rule.allow = true;
        key.remove(0, 2);
    }
    if (key.isEmpty()) return false;

    bool simple = !rule.allow;
    if (space >= 0) {
        const QList<QByteArray> tokens = line.mid(space + 1).split(' ');
        for (const QByteArray& token : tokens) {
            const qsizetype eq = token.indexOf('=');
            const QByteArray name = eq < 0 ? token : token.left(eq);
            const QByteArray value = eq < 0 ? QByteArray() : token.mid(eq + 1);
            if (name == "types") {
                rule.types = typeMask(value);
            } else if (name == "not-types") {
                rule.types = typeMask(value) ^ kAllTypes;
            } else if (name == "sites") {
                rule.sites = value.split('|');
                simple = false;
            } else if (name == "not-sites") {
                rule.notSites = value.split('|');
                simple = false;
            } else if (name == "third-party") {
                rule.thirdParty = true;
                simple = false;
            } else if (name == "first-party") {
                rule.firstParty = true;
                simple = false;
            } else if (name == "priority") {
                bool ok = false;
                const int priority = value.toInt(&ok);
                rule.priority = ok ? priority : 0;
                // Only a line that was simple before stays simple, and only at the simple weight.
                simple = simple && rule.priority == 10;
            } else {
                return false;
            }
        }
    }

    if (simple)
        simpleHosts[HostKey{key}] |= rule.types;
    else
        rules.insert(HostKey{key}, rule);
    return true;
}

bool BlockList::blocks(const QString& host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type) const
{
    return blocks(host.toLatin1(), initiator.toLatin1(), typeBit(type));
}

bool BlockList::blocks(const QByteArray& target, const QByteArray& origin, quint32 bit) const
{
    int blockMax = -1;
    int allowMax = -1;

    qsizetype pos = 0;
    for (;;) {
        // A view into `target`: no copy per parent domain.
        const HostKey key{QByteArray::fromRawData(target.constData() + pos, target.size() - pos)};
        const auto simple = simpleHosts.constFind(key);
        if (simple != simpleHosts.constEnd() && (*simple & bit)) blockMax = qMax(blockMax, 10);
        if (!rules.isEmpty()) {
            const auto range = rules.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                if (!matches(*it, target, origin, bit)) continue;
                int& max = it->allow ? allowMax : blockMax;
                max = qMax(max, it->priority);
            }
        }
        const qsizetype dot = target.indexOf('.', pos);
        if (dot < 0 || dot + 1 >= target.size()) break;
        pos = dot + 1;
    }
    return blockMax > allowMax;
}

bool BlockList::matches(const Rule& rule, const QByteArray& host, const QByteArray& initiator, quint32 typeBit)
{
    if (!(rule.types & typeBit)) return false;
    if (!rule.sites.isEmpty() && (initiator.isEmpty() || !isWithinAny(initiator, rule.sites))) return false;
    if (!rule.notSites.isEmpty() && !initiator.isEmpty() && isWithinAny(initiator, rule.notSites)) return false;
    if (!rule.thirdParty && !rule.firstParty) return true;
    const bool crossSite = !initiator.isEmpty() && siteSpan(initiator) != siteSpan(host);
    return rule.thirdParty == crossSite;
}

QByteArray BlockList::siteOf(const QByteArray& host)
{
    return siteSpan(host).toByteArray();
}

quint32 BlockList::typeMask(const QByteArray& names)
{
    quint32 mask = 0;
    for (const QByteArray& name : names.split(',')) {
        for (int i = 0; i < kTypeCount; ++i) {
            if (name == kTypeNames[i]) {
                mask |= 1u << i;
                break;
            }
        }
    }
    return mask;
}

quint32 BlockList::typeBit(QWebEngineUrlRequestInfo::ResourceType type)
{
    using Info = QWebEngineUrlRequestInfo;
    switch (type) {
    case Info::ResourceTypeMainFrame:
    case Info::ResourceTypeNavigationPreloadMainFrame:
        return 1u << MainFrame;
    case Info::ResourceTypeSubFrame:
    case Info::ResourceTypeNavigationPreloadSubFrame:
        return 1u << SubFrame;
    case Info::ResourceTypeStylesheet:
        return 1u << Stylesheet;
    case Info::ResourceTypeScript:
    case Info::ResourceTypeWorker:
    case Info::ResourceTypeSharedWorker:
    case Info::ResourceTypeServiceWorker:
        return 1u << Script;
    case Info::ResourceTypeImage:
    case Info::ResourceTypeFavicon:
        return 1u << Image;
    case Info::ResourceTypeFontResource:
        return 1u << Font;
    case Info::ResourceTypeObject:
    case Info::ResourceTypePluginResource:
        return 1u << Object;
    case Info::ResourceTypeXhr:
        return 1u << XmlHttpRequest;
    case Info::ResourceTypePing:
        return 1u << Ping;
    case Info::ResourceTypeCspReport:
        return 1u << CspReport;
    case Info::ResourceTypeMedia:
        return 1u << Media;
    case Info::ResourceTypeWebSocket:
        return 1u << WebSocket;
    default:
        return 1u << Other;
    }
}
