#pragma once

#include "browser/hosthash.h"
#include "browser/hostkey.h"
#include "browser/ruleimage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QWebEngineUrlRequestInfo>

// The network rules derived from the uBlock Origin Lite lists: which hosts and
// addresses may not be contacted, for which resource types, from which sites.
// One line per rule, "[@@]key option option=value ...", in Latin-1. The key is
// a host ("example.com") or an address pattern: a key with any of "| * ^ /"
// ("||example.com/ads/", "|https://x.test/a.js|", "/banner/*/ad_"), matched
// case-insensitively unless the line says "match-case".
//
// Lines are parsed into drafts, which are turned into plain-data tables (see
// RuleImage) before the first decision; a list can also be mapped from tables
// saved by the build. A list is built on one thread; once load() or finish()
// has returned it may be read from any.
class BlockList
{
public:
    // A rule as parsed from a line, before it goes into the tables.
    struct Rule
    {
        quint32 types = 0x7ffe;
        int priority = 10;
        bool allow = false;
        bool thirdParty = false;
        bool firstParty = false;
        QList<QByteArray> sites;
        QList<QByteArray> notSites;
        // Address pattern, empty for host rules. Patterns filed under a host
        // hold only what follows the host and match right after it.
        QByteArray pattern;
        // The host of an "||host/..." pattern found by a token rather than under its host.
        QByteArray host;
        // A second whole token of the pattern (its hash), or 0: an address without it cannot match.
        quint32 token2 = 0;
        quint8 anchors = 0;
        bool matchCase = false;
        // The next rule of the same host key, or -1.
        qint32 next = -1;
    };

    enum Anchor : quint8 {
        StartAnchor = 1, // "|..." at the start of the address
        EndAnchor = 2,   // "...|" at its end
        HostAnchor = 4,  // "||..." at the start of the host or of one of its labels
        AfterHost = 8,   // right after the host the rule is filed under
        AnyStart = 16    // "*..." anywhere; without it an unanchored pattern that starts with two or
                         // more letters, digits or "%" starts where such a run starts in the address
    };

    // Every type but main_frame: host rules leave top-level page loads alone
    // unless they say otherwise.
    static constexpr quint32 kDefaultTypes = 0x7ffe;
    static constexpr quint32 kAllTypes = 0x7fff;

    // The process-wide list from lists/filter-ubol.txt next to the executable,
    // read on the first call (or taken from preloadUbol, waiting for it).
    static const BlockList* ubol();
    // Starts reading the process-wide list on a worker thread, so that the
    // window does not wait for it; later calls do nothing.
    static void preloadUbol();
    // The process-wide list when it has been read, without waiting; null before.
    static const BlockList* ubolIfReady();

    // The rule file at `path`, parsed; the drafts are dropped afterwards, so
    // parseLine() adds nothing to a list that was loaded.
    bool load(const QString& path);
    // The tables saved beside the rule file (compiledPath), mapped, when they are
    // there and were made from a file of the rule file's size no older than they
    // are; else the rule file, parsed.
    bool loadPreferCompiled(const QString& path);
    // The tables saved by saveCompiled, mapped; false for a missing or malformed file.
    bool loadCompiled(const QString& path);
    bool saveCompiled(const QString& path) const;
    static QString compiledPath(const QString& rulePath);
    bool parseLine(const QByteArray& line);
    // Turns the lines parsed so far into tables, so that readers on other threads need not.
    void finish() const;
    // Host rules only: without an address, pattern rules are not consulted.
    bool blocks(const QString& host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type) const;
    // The same with both hosts already in Latin-1 and the type as its bit.
    bool blocks(const QByteArray& host, const QByteArray& initiator, quint32 typeBit) const;
    // The whole decision for an address (encoded, as the engine requests it)
    // whose host is `host` (lower case, ASCII, no trailing dot).
    bool blocksAddress(const QByteArray& url, const QByteArray& host, const QByteArray& initiator,
                       quint32 typeBit) const;
    // The same with the host's levels already hashed, as the request filter has them;
    // the caller asks for the host's table memory (prefetchHost) as early as it can.
    bool blocksAddress(const QByteArray& url, const QByteArray& host, const HostHash::Levels& levels,
                       const QByteArray& initiator, quint32 typeBit) const;

    // Asks for the table memory that a decision on the host with these levels reads
    // first, so that it arrives while the caller does other work.
    void prefetchHost(const HostHash::Levels& levels) const;

    static QByteArray siteOf(const QByteArray& host);
    static quint32 typeMask(const QByteArray& names);
    static quint32 typeBit(QWebEngineUrlRequestInfo::ResourceType type);

    int simpleCount() const { return simpleHosts; }
    int ruleCount() const { return hostRuleCount; }
    // Rules with an address pattern, and those among them found by a token of the address.
    int patternCount() const { return patternRuleCount; }
    int tokenRuleCount() const { return tokenRules; }
    // Patterns tried on every request (no token, no site to narrow them).
    int untokenedCount() const;

private:
    // Marks a host with a simple entry, whatever its types.
    static constexpr quint16 kSimplePresent = 0x8000;
    // One host key of the drafts' open-addressing table: the name lies in `names`.
    struct HostSlot
    {
        quint32 check = 0; // the high half of the key's hash; 0 marks a free slot
        quint32 name = 0;
        quint16 length = 0;
        quint16 simple = 0;
        qint32 rules = -1;      // the first of the key's rules in hostRules, chained by Rule::next
        bool pathRules = false; // address rules filed under the key with a token
    };

    struct TokenSlot
    {
        quint32 token = 0; // 0 marks a free slot
        quint32 bucket = 0;
        qsizetype count = 0;
    };
    bool parse(QByteArrayView line, qsizetype at);
    void addHostRule(QByteArrayView key, const Rule& rule);
    void addToBucket(quint32 token, const Rule& rule);
    void addSimple(QByteArrayView key, qsizetype at, quint32 types, quint64 hash);
    bool addPattern(Rule rule, const QByteArray& key);
    HostSlot* entryFor(QByteArrayView key, qsizetype at = -1);
    HostSlot* entryFor(QByteArrayView key, qsizetype at, quint64 hash);
    void growHosts(qsizetype keys);
    void markBloom(quint64 hash);
    TokenSlot& slotFor(quint32 token);
    const TokenSlot* findBucket(quint32 token) const;
    void dropDrafts();

    // The tables every decision reads, made from the drafts when they are stale.
    QByteArray freeze() const;
    const RuleImage::Tables& tables() const;
    const RuleImage::HostSlot* findHost(const RuleImage::Tables& t, const char* name, qsizetype length,
                                        quint64 hash) const;
    // Whether a rule's texts and sites lie inside the tables (a damaged file may say otherwise).
    bool fits(const RuleImage::Rule& rule) const;
    QByteArrayView text(quint32 offset, quint32 length) const;
    // `crossSite`: whether the request crosses sites, -1 until a rule with a party option asks.
    bool matches(const RuleImage::Rule& rule, const QByteArray& host, const QByteArray& initiator, quint32 typeBit,
                 qint8& crossSite) const;
    // Whether the pattern of a rule matches `url` (lower case unless the rule
    // matches case); the host spans [hostStart, hostEnd) of the address.
    bool matchesAddress(const RuleImage::Rule& rule, QByteArrayView url, qsizetype hostStart, qsizetype hostEnd) const;

    // The drafts: every host key, and the text of the loaded file that most of them are views into.
    QByteArray names;
    QList<HostSlot> hostSlots;
    qsizetype hostKeys = 0;
    QList<Rule> hostRules;
    // Address patterns by one of their tokens (a run of letters, digits and
    // "%" that every matching address contains whole); the rest by no token.
    // Open addressing from a token to its bucket, and one bit per token hash:
    // most tokens of an address are in no bucket, which the bit tells at once.
    QList<TokenSlot> tokenSlots;
    QList<QList<Rule>> buckets;
    QList<quint64> tokenBits;
    QList<Rule> untokened;
    // Patterns without a whole token, by the first three letters of a word they start.
    QList<quint32> prefixes;
    QList<Rule> prefixRules;
    // Patterns without a token that apply only on some sites, by those sites.
    QList<Rule> siteRules;
    QHash<quint64, QList<qint32>> siteIndex;
    quint64 siteBits[64] = {};
    // One 64-bit word per key hash with two bits set: most parent domains of
    // a request are in no list, and this answers that without a table probe.
    QList<quint64> bloom;
    int simpleHosts = 0;
    int hostRuleCount = 0;
    int patternRuleCount = 0;
    int tokenRules = 0;
    // Lines parsed since the tables were made; false once the drafts are dropped.
    mutable bool stale = true;
    bool drafting = true;
    quint64 sourceBytes = 0;

    // The tables, in `image` or in a mapped file.
    mutable QByteArray image;
    std::shared_ptr<RuleImage::Mapping> mapping;
    mutable RuleImage::Tables frozen;
};
