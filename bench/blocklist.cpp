// Load time and memory of the generated rule file, and the request filter's
// decision time per request over a realistic mix of hosts, sites and types.
//
//   bench_blocklist [path/to/filter-ubol.txt] [requests]

#include "browser/blocklist.h"
#include "browser/profileflags.h"
#include "browser/urlinterceptor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

using Info = QWebEngineUrlRequestInfo;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct Request
{
    QString host;
    QString initiator;
    Info::ResourceType type;
};

// The host or one of its parents is a key of the rule file or of the built-in list.
bool isListed(const QString& host, const QSet<QString>& keys)
{
    qsizetype pos = 0;
    for (;;) {
        if (keys.contains(host.mid(pos))) return true;
        const qsizetype dot = host.indexOf(QLatin1Char('.'), pos);
        if (dot < 0 || dot + 1 >= host.size()) return false;
        pos = dot + 1;
    }
}

// Types in the proportions a page load shows: images and scripts first.
Info::ResourceType pickType(std::mt19937& rng)
{
    static const std::vector<std::pair<Info::ResourceType, int>> weights{
        {Info::ResourceTypeImage, 34},     {Info::ResourceTypeScript, 25},      {Info::ResourceTypeXhr, 14},
        {Info::ResourceTypeStylesheet, 8}, {Info::ResourceTypeFontResource, 5}, {Info::ResourceTypeSubFrame, 5},
        {Info::ResourceTypeMainFrame, 3},  {Info::ResourceTypeMedia, 2},        {Info::ResourceTypePing, 2},
        {Info::ResourceTypeFavicon, 1},    {Info::ResourceTypeWebSocket, 1}};
    std::uniform_int_distribution<int> dist(0, 99);
    int n = dist(rng);
    for (const auto& w : weights) {
        if (n < w.second) return w.first;
        n -= w.second;
    }
    return Info::ResourceTypeSubResource;
}

// Each decision timed on its own, sorted.
template <typename Decide> std::vector<double> timeEach(const std::vector<Request>& requests, Decide decide)
{
    std::vector<double> ns;
    ns.reserve(requests.size());
    for (const Request& r : requests) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool blocked = decide(r);
        const auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        asm volatile("" : : "r"(blocked));
    }
    std::sort(ns.begin(), ns.end());
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path = args.value(1, app.applicationDirPath() + QStringLiteral("/../lists/filter-ubol.txt"));
    const int count = qMax(100000, args.value(2).toInt());

    // Load: the first load is the one a user waits for; repeat it for a stable figure.
    std::vector<double> loadMs;
    size_t heapBytes = 0;
    int simple = 0;
    int rules = 0;
    for (int round = 0; round < 5; ++round) {
        const size_t before = heapInUse();
        QElapsedTimer timer;
        timer.start();
        auto* list = new BlockList;
        if (!list->load(path)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        loadMs.push_back(timer.nsecsElapsed() / 1e6);
        heapBytes = heapInUse() - before;
        simple = list->simpleCount();
        rules = list->ruleCount();
        delete list;
    }
    std::printf("rule file      %s\n", qPrintable(path));
    std::printf("rules          %d simple hosts + %d full rules = %d\n", simple, rules, simple + rules);
    std::printf("load           first %.1f ms, best of 5 %.1f ms\n", loadMs.front(),
                *std::min_element(loadMs.begin(), loadMs.end()));
    std::printf("memory         %.1f MiB of heap\n", heapBytes / 1048576.0);

    BlockList list;
    list.load(path);

    // The pools: hosts the lists name, and sites the lists mention only as
    // places where pages live (sites=...), which are mostly not listed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    QSet<QString> keys;
    QSet<QString> siteNames;
    static const QRegularExpression sitesOption(QStringLiteral("(?:^| )(?:not-)?sites=([^ ]+)"));
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        QString key = line.section(QLatin1Char(' '), 0, 0);
        if (!key.startsWith(QLatin1String("@@"))) keys.insert(key);
        const QRegularExpressionMatch m = sitesOption.match(line);
        if (m.hasMatch())
            for (const QString& site : m.captured(1).split(QLatin1Char('|')))
                siteNames.insert(site);
    }
    QFile builtinFile(QStringLiteral(":/filter-hosts.txt"));
    HostSet builtin;
    if (builtinFile.open(QIODevice::ReadOnly))
        builtin = UrlInterceptor::hostSet(QString::fromUtf8(builtinFile.readAll()));
    QStringList listed(keys.begin(), keys.end());
    for (const HostKey& key : builtin) {
        const QString host = QString::fromLatin1(key.name);
        keys.insert(host);
        listed << host;
    }
    QStringList unlisted;
    for (const QString& site : siteNames)
        if (!isListed(site, keys)) unlisted << site;
    std::sort(listed.begin(), listed.end());
    std::sort(unlisted.begin(), unlisted.end());
    if (listed.isEmpty() || unlisted.size() < 100) {
        std::fprintf(stderr, "the rule file is too small for a realistic request set\n");
        return 1;
    }

    std::mt19937 rng(42);
    auto pick = [&rng](const QStringList& pool) {
        return pool.at(std::uniform_int_distribution<qsizetype>(0, pool.size() - 1)(rng));
    };
    static const char* const prefixes[] = {"", "www.", "cdn.", "static.", "img.", "api."};
    auto withPrefix = [&rng](const QString& host) -> QString {
        return QLatin1String(prefixes[std::uniform_int_distribution<int>(0, 5)(rng)]) + host;
    };
    // Pages live on a few thousand sites; a third of their requests go to listed hosts,
    // half of the rest to the page's own site, the others to unlisted third parties.
    QStringList pages;
    for (int i = 0; i < 3000; ++i)
        pages << QStringLiteral("www.") + pick(unlisted);
    std::vector<Request> requests;
    requests.reserve(count);
    int listedCount = 0;
    for (int i = 0; i < count; ++i) {
        const QString page = pick(pages);
        const int kind = std::uniform_int_distribution<int>(0, 5)(rng);
        QString host;
        if (kind < 2) {
            host = withPrefix(pick(listed));
            ++listedCount;
        } else if (kind < 4) {
            host = page;
        } else {
            host = withPrefix(pick(unlisted));
        }
        const Info::ResourceType type = pickType(rng);
        requests.push_back({host, type == Info::ResourceTypeMainFrame ? QString() : page, type});
    }

    ProfileFlags flags;
    UrlInterceptor interceptor(&flags);
    interceptor.builtinHosts = builtin;
    interceptor.extraHosts = UrlInterceptor::hostSet(QStringLiteral("ads.example\ntracker.example"));
    interceptor.allowHosts = UrlInterceptor::hostSet(QStringLiteral("cdn.jsdelivr.net\nstatic.example"));
    interceptor.setRuleList(&list);

    // One warm-up pass, then the timed one.
    int blocked = 0;
    for (const Request& r : requests)
        blocked += interceptor.shouldBlock(r.host, r.initiator, r.type);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<double> ns =
        timeEach(requests, [&](const Request& r) { return interceptor.shouldBlock(r.host, r.initiator, r.type); });
    const double totalNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // The rule list's share of it.
    const std::vector<double> listNs =
        timeEach(requests, [&](const Request& r) { return list.blocks(r.host, r.initiator, r.type); });
    std::printf("rule list only median %.0f ns, p99 %.0f ns\n", listNs[listNs.size() / 2],
                listNs[listNs.size() * 99 / 100]);
    std::printf("requests       %zu (%d to listed hosts), %d blocked\n", requests.size(), listedCount, blocked);
    std::printf("decision       median %.0f ns, p99 %.0f ns, max %.0f ns, mean %.0f ns (with timer)\n",
                ns[ns.size() / 2], ns[ns.size() * 99 / 100], ns.back(), totalNs / requests.size());
    return 0;
}
