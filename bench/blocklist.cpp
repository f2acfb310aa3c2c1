// Load time and memory of the generated rule file, and the request filter's
// decision time per request over two realistic mixes: hosts only (sites and
// types, as the filter was first measured) and full addresses with paths and
// queries, which reach the address patterns too.
//
// The decisions are timed on the tables the build saves beside the rule file
// (lists/filter-ubol.bin), mapped as the browser maps them; their load time is
// taken with the file in the page cache, as on every start but the first after
// a boot or an update.
//
// Left out: the engine's own work per request and the private-network check that
// interceptRequest adds; "rule list only" still converts both hosts to Latin-1;
// "outside the rule list" is the whole decision with the host lists but no rule
// list (the initiator's conversion, done only for the rules, is left out too).
// The requests are drawn at random from 100,000, so the tables are mostly cold
// in the caches, as they are between the requests of a real page. So are the
// request's own strings in the first lines, which a real request has just made:
// each set is timed again with those read just before the clock starts. "Reading its
// strings alone" is the floor of the cold rows: one read of each string, no decision.
// "The clock alone" is what timing each request on its own adds to every row.
//
//   bench_blocklist [path/to/filter-ubol.txt] [requests]
//
// With VESK_BENCH_DECISIONS=<file>, every request and its decision is written to
// the file, so that two builds can be shown to decide alike.

#include "browser/blocklist.h"
#include "bench/filterrequests.h"
#include "browser/profileflags.h"
#include "browser/urlinterceptor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

using Info = QWebEngineUrlRequestInfo;

// Large blocks are mapped by malloc of their own and counted apart from the arena.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A request as the interceptor receives it from the engine.
struct Request
{
    QString host;
    QString initiator;
    Info::ResourceType type;
    QByteArray url;
    QUrl parsed;
};

// Each decision timed on its own, sorted. `warm`: the request's own strings are
// read just before the clock starts, as they are when the engine has just made
// them; the filter's tables stay as cold as the spread of requests leaves them.
template <typename Decide>
std::vector<double> timeEach(const std::vector<Request>& requests, Decide decide, bool warm = false)
{
    std::vector<double> ns;
    ns.reserve(requests.size());
    for (const Request& r : requests) {
        if (warm) {
            unsigned sum = 0;
            for (qsizetype i = 0; i < r.host.size(); i += 16)
                sum += r.host.at(i).unicode();
            for (qsizetype i = 0; i < r.initiator.size(); i += 16)
                sum += r.initiator.at(i).unicode();
            for (qsizetype i = 0; i < r.url.size(); i += 32)
                sum += uchar(r.url.at(i));
            // QUrl keeps its parts apart; encoding it reads them all.
            if (!r.url.isEmpty()) sum += unsigned(r.parsed.toEncoded().size());
            asm volatile("" : : "r"(sum));
        }
        const auto t0 = std::chrono::steady_clock::now();
        const bool blocked = decide(r);
        const auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        asm volatile("" : : "r"(blocked));
    }
    std::sort(ns.begin(), ns.end());
    return ns;
}

void report(const char* what, const std::vector<double>& ns)
{
    std::printf("  %-34s median %4.0f ns, p99 %5.0f ns, max %7.0f ns\n", what, ns[ns.size() / 2],
                ns[ns.size() * 99 / 100], ns.back());
}

// Resident and proportional size of the mapped tables, from /proc/self/smaps.
QString mappedResidence(const QString& path)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    const QByteArray name = QFileInfo(path).canonicalFilePath().toLocal8Bit();
    bool inside = false;
    qint64 rss = 0;
    qint64 pss = 0;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (!line.isEmpty() && !line.contains(':')) continue;
        if (line.contains('-') && line.split(' ').size() > 5) {
            inside = line.endsWith(name);
            continue;
        }
        if (!inside) continue;
        if (line.startsWith("Rss:")) rss += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("Pss:")) pss += line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return QStringLiteral("RSS %1 MiB, PSS %2 MiB").arg(rss / 1024.0, 0, 'f', 1).arg(pss / 1024.0, 0, 'f', 1);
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
    int patterns = 0;
    int untokened = 0;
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
        patterns = list->patternCount();
        untokened = list->untokenedCount();
        delete list;
    }
    std::sort(loadMs.begin() + 1, loadMs.end());
    std::printf("rule file      %s\n", qPrintable(path));
    std::printf("rules          %d simple hosts + %d full host rules + %d address patterns (%d tried on every "
                "request)\n",
                simple, rules, patterns, untokened);
    // Parsing is what the browser falls back to when the saved tables are missing or stale.
    std::printf("parse (text)   first %.1f ms, median of the next 4 %.1f ms, then %.1f MiB of heap\n", loadMs.front(),
                loadMs[2], heapBytes / 1048576.0);

    // The build's tables, mapped: what the browser does at start.
    const QString tables = BlockList::compiledPath(path);
    std::vector<double> mapMs;
    BlockList list;
    for (int round = 0; round < 5; ++round) {
        const size_t before = heapInUse();
        QElapsedTimer timer;
        timer.start();
        BlockList mapped;
        if (!mapped.loadCompiled(tables)) {
            std::fprintf(stderr, "cannot map %s (built with the rule file)\n", qPrintable(tables));
            return 1;
        }
        mapMs.push_back(timer.nsecsElapsed() / 1e6);
        heapBytes = heapInUse() - before;
        list = mapped;
    }
    std::sort(mapMs.begin(), mapMs.end());
    std::printf("mapped tables  %s: %.1f MiB on disk, load median %.2f ms, %.2f MiB of heap\n", qPrintable(tables),
                QFileInfo(tables).size() / 1048576.0, mapMs[2], heapBytes / 1048576.0);

    QFile builtinFile(QStringLiteral(":/filter-hosts.txt"));
    const QString builtinText =
        builtinFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(builtinFile.readAll()) : QString();
    // The built-in host list as the filter keeps it, against the set it is read into.
    size_t before = heapInUse();
    HostSet builtin = UrlInterceptor::hostSet(builtinText);
    const size_t setBytes = heapInUse() - before;
    size_t tableBytes = 0;
    double replaceMs = 0;
    double readMs = 0;
    double readSetMs = 0;
    {
        ProfileFlags flags;
        UrlInterceptor sized(&flags);
        before = heapInUse();
        QElapsedTimer read;
        read.start();
        sized.setBuiltinHostsText(builtinText.toUtf8());
        readMs = read.nsecsElapsed() / 1e6;
        tableBytes = heapInUse() - before;
        // The way it was read before: through a HostSet of QStrings.
        UrlInterceptor viaSet(&flags);
        read.start();
        viaSet.setBuiltinHosts(UrlInterceptor::hostSet(builtinText));
        readSetMs = read.nsecsElapsed() / 1e6;
        // Settings applied again: the user's list replaced beside the built-in one.
        const HostSet user = UrlInterceptor::hostSet(QStringLiteral("ads.example\ntracker.example"));
        sized.setExtraHosts(user);
        QElapsedTimer timer;
        timer.start();
        sized.setExtraHosts(user);
        replaceMs = timer.nsecsElapsed() / 1e6;
    }
    std::printf("host lists     %.0f KiB of heap for %lld built-in names (%.0f KiB as a HostSet), read in %.2f ms "
                "(%.2f ms through a HostSet); replacing the user's list %.2f ms\n",
                tableBytes / 1024.0, qlonglong(builtin.size()), setBytes / 1024.0, readMs, readSetMs, replaceMs);
    QList<QByteArray> builtinNames;
    for (const HostKey& key : builtin)
        builtinNames << key.name;
    const FilterRequests::Pools pools = FilterRequests::readPools(path, builtinNames);

    // Both sets from the same seed: a third of the host requests go to listed hosts;
    // four in ten addresses carry a path built from an address pattern.
    FilterRequests::Generator hostGen(pools, 42);
    FilterRequests::Generator addressGen(pools, 43);
    if (!hostGen.usable()) {
        std::fprintf(stderr, "the rule file is too small for a realistic request set\n");
        return 1;
    }
    std::vector<Request> hostSet;
    std::vector<Request> addressSet;
    hostSet.reserve(count);
    addressSet.reserve(count);
    for (int i = 0; i < count; ++i) {
        const FilterRequests::Request h = hostGen.hostRequest();
        hostSet.push_back({QString::fromLatin1(h.host), QString::fromLatin1(h.initiator), h.type, {}, {}});
        const FilterRequests::Request a = addressGen.addressRequest();
        addressSet.push_back(
            {QString::fromLatin1(a.host), QString::fromLatin1(a.initiator), a.type, a.url, QUrl::fromEncoded(a.url)});
    }

    ProfileFlags flags;
    UrlInterceptor interceptor(&flags);
    interceptor.setBuiltinHosts(builtin);
    interceptor.setExtraHosts(UrlInterceptor::hostSet(QStringLiteral("ads.example\ntracker.example")));
    interceptor.setAllowHosts(UrlInterceptor::hostSet(QStringLiteral("cdn.jsdelivr.net\nstatic.example")));
    interceptor.setRuleList(&list);
    // The same lists without the rules: what the decision costs around the rule list.
    UrlInterceptor withoutRules(&flags);
    withoutRules.setBuiltinHosts(builtin);
    withoutRules.setExtraHosts(interceptor.extraHosts());
    withoutRules.setAllowHosts(interceptor.allowHosts());

    if (const QByteArray out = qgetenv("VESK_BENCH_DECISIONS"); !out.isEmpty()) {
        QFile dump(QString::fromLocal8Bit(out));
        if (!dump.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", out.constData());
            return 1;
        }
        for (const bool addresses : {false, true})
            for (const Request& r : addresses ? addressSet : hostSet) {
                QByteArray line = r.host.toLatin1() + ' ' + r.initiator.toLatin1() + ' ' +
                                  QByteArray::number(int(r.type)) + ' ' + r.url + ' ' +
                                  (interceptor.shouldBlock(r.host, r.initiator, r.type, r.url) ? '1' : '0');
                if (addresses) line += interceptor.shouldBlock(r.parsed, r.initiator, r.type) ? " 1" : " 0";
                dump.write(line + '\n');
            }
    }

    for (const bool addresses : {false, true}) {
        const std::vector<Request>& set = addresses ? addressSet : hostSet;
        auto decide = [&](const Request& r) { return interceptor.shouldBlock(r.host, r.initiator, r.type, r.url); };
        // One warm-up pass, then the timed ones.
        int blocked = 0;
        for (const Request& r : set)
            blocked += decide(r);
        std::printf("%s: %zu requests, %d blocked\n",
                    addresses ? "full addresses (paths and queries)" : "hosts (as first measured)", set.size(),
                    blocked);
        auto outside = [&](const Request& r) { return withoutRules.shouldBlock(r.host, r.initiator, r.type, r.url); };
        auto rulesOnly = [&](const Request& r) {
            const QByteArray host = r.host.toLatin1();
            return addresses ? list.blocksAddress(r.url, host, r.initiator.toLatin1(), BlockList::typeBit(r.type))
                             : list.blocks(host, r.initiator.toLatin1(), BlockList::typeBit(r.type));
        };
        // What the interceptor adds before its decision: host and address from the engine's QUrl.
        auto fromQUrl = [&](const Request& r) { return interceptor.shouldBlock(r.parsed, r.initiator, r.type); };
        report("decision (with host conversion)", timeEach(set, decide));
        report("rule list only", timeEach(set, rulesOnly));
        if (addresses) {
            std::printf("  tables in memory after both sets: %s\n", qPrintable(mappedResidence(tables)));
            report("address from QUrl + decision", timeEach(set, fromQUrl));
        }
        report("outside the rule list", timeEach(set, outside));
        // What the cold rows pay before any decision: the first read of each of the request's strings.
        auto stringsOnly = [](const Request& r) {
            const unsigned host = r.host.isEmpty() ? 0 : r.host.at(0).unicode();
            const unsigned initiator = r.initiator.isEmpty() ? 0 : r.initiator.at(0).unicode();
            const unsigned url = r.url.isEmpty() ? 0 : uchar(r.url.at(0));
            return (host ^ initiator ^ url) == 1;
        };
        report("reading its strings alone", timeEach(set, stringsOnly));
        // Every row above includes reading the clock twice around the request.
        report("the clock alone", timeEach(set, [](const Request&) { return false; }));
        std::printf("  the request's own strings warm, as the engine hands them over:\n");
        report("  decision (with host conversion)", timeEach(set, decide, true));
        report("  rule list only", timeEach(set, rulesOnly, true));
        if (addresses) report("  address from QUrl + decision", timeEach(set, fromQUrl, true));
        report("  outside the rule list", timeEach(set, outside, true));
    }
    return 0;
}
