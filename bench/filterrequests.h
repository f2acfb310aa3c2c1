#pragma once

// Seeded sets of requests for the request filter, drawn from a rule file so that
// a good share of them reach its rules: hosts the file names, addresses built
// from its address patterns, the sites its rules mention as pages, and hosts
// no rule names. Used by bench_blocklist and by the filter's cross-check test.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

#include <algorithm>
#include <random>
#include <vector>

namespace FilterRequests {

struct Request
{
    QByteArray url; // encoded, as the engine requests it; empty in the host set
    QByteArray host;
    QByteArray initiator; // empty for top-level pages
    QWebEngineUrlRequestInfo::ResourceType type;
};

struct Pools
{
    QList<QByteArray> listed;   // hosts that rules name
    QList<QByteArray> unlisted; // sites of pages, mostly named by no rule
    QList<QByteArray> patterns; // address patterns as written
};

inline bool isPattern(const QByteArray& key)
{
    return key.contains('|') || key.contains('*') || key.contains('^') || key.contains('/');
}

// The host or one of its parents is in `keys`.
inline bool isListed(const QByteArray& host, const QSet<QByteArray>& keys)
{
    qsizetype pos = 0;
    for (;;) {
        if (keys.contains(host.mid(pos))) return true;
        const qsizetype dot = host.indexOf('.', pos);
        if (dot < 0 || dot + 1 >= host.size()) return false;
        pos = dot + 1;
    }
}

// `extra`: further listed hosts, such as those of the built-in list.
inline Pools readPools(const QString& path, const QList<QByteArray>& extra = {})
{
    Pools pools;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return pools;
    QSet<QByteArray> keys;
    QSet<QByteArray> sites;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> tokens = line.split(' ');
        QByteArray key = tokens.first();
        if (key.startsWith("@@")) key.remove(0, 2);
        if (isPattern(key)) {
            pools.patterns << key;
        } else if (!line.startsWith("@@")) {
            keys.insert(key);
        }
        for (const QByteArray& token : tokens)
            if (token.startsWith("sites=") || token.startsWith("not-sites="))
                for (const QByteArray& site : token.mid(token.indexOf('=') + 1).split('|'))
                    sites.insert(site);
    }
    pools.listed = QList<QByteArray>(keys.begin(), keys.end());
    for (const QByteArray& host : extra) {
        keys.insert(host);
        pools.listed << host;
    }
    for (const QByteArray& site : sites)
        if (!isListed(site, keys)) pools.unlisted << site;
    std::sort(pools.listed.begin(), pools.listed.end());
    std::sort(pools.unlisted.begin(), pools.unlisted.end());
    std::sort(pools.patterns.begin(), pools.patterns.end());
    return pools;
}

using Info = QWebEngineUrlRequestInfo;

// Types in the proportions a page load shows: images and scripts first.
inline Info::ResourceType pickType(std::mt19937& rng)
{
    static const std::vector<std::pair<Info::ResourceType, int>> weights{
        {Info::ResourceTypeImage, 34},     {Info::ResourceTypeScript, 25},      {Info::ResourceTypeXhr, 14},
        {Info::ResourceTypeStylesheet, 8}, {Info::ResourceTypeFontResource, 5}, {Info::ResourceTypeSubFrame, 5},
        {Info::ResourceTypeMainFrame, 3},  {Info::ResourceTypeMedia, 2},        {Info::ResourceTypePing, 2},
        {Info::ResourceTypeFavicon, 1},    {Info::ResourceTypeWebSocket, 1}};
    int n = std::uniform_int_distribution<int>(0, 99)(rng);
    for (const auto& w : weights) {
        if (n < w.second) return w.first;
        n -= w.second;
    }
    return Info::ResourceTypeSubResource;
}

class Generator
{
public:
    Generator(const Pools& pools_, unsigned seed) : pools(pools_), rng(seed)
    {
        for (int i = 0; i < 3000 && !pools.unlisted.isEmpty(); ++i)
            pages << "www." + pick(pools.unlisted);
    }

    bool usable() const { return !pools.listed.isEmpty() && pools.unlisted.size() >= 100; }

    // Host-level requests: a third to listed hosts, half the rest to the page's own site.
    Request hostRequest()
    {
        const QByteArray page = pick(pages);
        const int kind = uniform(0, 5);
        QByteArray host;
        if (kind < 2)
            host = withPrefix(pick(pools.listed));
        else if (kind < 4)
            host = page;
        else
            host = withPrefix(pick(pools.unlisted));
        const Info::ResourceType type = pickType(rng);
        return {QByteArray(), host, type == Info::ResourceTypeMainFrame ? QByteArray() : page, type};
    }

    // Full addresses with paths and queries: listed hosts, the page's own host and
    // other hosts, with paths of no rule or built from an address pattern.
    Request addressRequest()
    {
        const QByteArray page = pick(pages);
        const Info::ResourceType type = pickType(rng);
        QByteArray url;
        const int kind = uniform(0, 9);
        if (kind < 4 && !pools.patterns.isEmpty()) {
            url = fromPattern(pick(pools.patterns), kind < 2 ? page : withPrefix(pick(pools.unlisted)));
        } else {
            const QByteArray host = kind < 6   ? withPrefix(pick(pools.listed))
                                    : kind < 8 ? page
                                               : withPrefix(pick(pools.unlisted));
            url = "https://" + host + randomPath();
        }
        const QUrl parsed(QString::fromLatin1(url));
        QByteArray host = parsed.host(QUrl::FullyEncoded).toLower().toLatin1();
        if (!parsed.isValid() || host.isEmpty()) {
            host = page;
            url = "https://" + page + randomPath();
        } else {
            url = parsed.toEncoded(QUrl::RemoveFragment);
        }
        return {url, host, type == Info::ResourceTypeMainFrame ? QByteArray() : page, type};
    }

private:
    int uniform(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); }

    QByteArray pick(const QList<QByteArray>& pool)
    {
        return pool.at(std::uniform_int_distribution<qsizetype>(0, pool.size() - 1)(rng));
    }

    QByteArray withPrefix(const QByteArray& host)
    {
        static const char* const prefixes[] = {"", "www.", "cdn.", "static.", "img.", "api."};
        return prefixes[uniform(0, 5)] + host;
    }

    QByteArray word()
    {
        static const char* const words[] = {"assets", "js",      "img",   "v2",    "static", "news", "api",
                                            "banner", "ads",     "track", "pixel", "app",    "main", "lib",
                                            "ad",     "sponsor", "media", "cdn",   "user",   "2024", "x9f3"};
        return words[uniform(0, int(sizeof(words) / sizeof(words[0])) - 1)];
    }

    QByteArray randomPath()
    {
        static const char* const ends[] = {".js", ".png", ".gif", ".css", ".html", "", ".json", ".jpg"};
        QByteArray path;
        for (int i = uniform(1, 4); i > 0; --i)
            path += '/' + word();
        path += ends[uniform(0, 7)];
        if (uniform(0, 2) == 0) path += "?" + word() + "=" + word() + "&id=" + QByteArray::number(uniform(1, 99999));
        return path;
    }

    // An address that the pattern matches: "*" becomes a word, "^" a slash, and a
    // pattern that names no host is put on `host`.
    QByteArray fromPattern(QByteArray pattern, const QByteArray& host)
    {
        bool hostAnchor = false;
        bool startAnchor = false;
        if (pattern.startsWith("||")) {
            hostAnchor = true;
            pattern.remove(0, 2);
        } else if (pattern.startsWith('|')) {
            startAnchor = true;
            pattern.remove(0, 1);
        }
        if (pattern.endsWith('|')) pattern.chop(1);
        QByteArray body;
        for (char c : pattern) {
            if (c == '*')
                body += word();
            else if (c == '^')
                body += uniform(0, 1) ? '/' : '?';
            else
                body += c;
        }
        if (startAnchor) return body;
        if (hostAnchor) return "https://" + (uniform(0, 2) == 0 ? QByteArray("www.") : QByteArray()) + body;
        if (!body.startsWith('/') && !body.startsWith('?')) body.prepend("/" + word());
        return "https://" + host + body + (uniform(0, 1) ? randomPath() : QByteArray());
    }

    const Pools& pools;
    std::mt19937 rng;
    QList<QByteArray> pages;
};

} // namespace FilterRequests
