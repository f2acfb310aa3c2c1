#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// The block list's lookup tables as plain data in one block of bytes, the same
// in memory and on disk: the build writes it beside the rule file, and the
// browser maps that file instead of parsing the text. Pages of the file that no
// request touches are never read, and the rest are shared with the page cache.
//
// Every table is a section: a header names each one's offset and count. All
// numbers are in the machine's byte order; a file of another order, version or
// size is refused and the text is parsed instead.
namespace RuleImage {

constexpr char kMagic[8] = {'V', 'E', 'S', 'K', 'R', 'U', 'L', 'E'};
constexpr quint32 kVersion = 5;
constexpr quint32 kByteOrder = 0x01020304;

// Wildcard: the pattern holds a "*". LongPattern: it is longer than its shape
// (Rule::literal and the rest) can say, which is then worked out on each use.
enum RuleFlag : quint8 { Allow = 1, ThirdParty = 2, FirstParty = 4, MatchCase = 8, Wildcard = 16, LongPattern = 32 };

// One rule; its texts lie in the Strings section, its sites in SiteRefs.
struct Rule
{
    quint32 types;
    qint32 priority;
    quint32 pattern;
    quint32 patternLength;
    quint32 host; // the host of an "||host/..." rule found by a token, or empty
    quint32 hostLength;
    quint32 sites; // the first SiteRef: siteCount sites, then notSiteCount excluded ones
    quint16 siteCount;
    quint16 notSiteCount;
    quint32 token2; // a second whole token of the pattern, or 0
    qint32 next;    // the next rule of the same host key (always an earlier one), or -1
    quint8 anchors;
    quint8 flags;
    // The pattern's shape, so that a match need not scan it first: the length of its
    // literal text before the first "*" or "^", where its longest run of literal text
    // lies (every matching address holds that run), and the rarest character of each
    // in addresses, which a search looks for first.
    quint8 literal;
    quint8 runAt;
    quint8 runLength;
    quint8 literalRare;
    quint8 runRare;
    quint8 reserved;
};
static_assert(sizeof(Rule) == 48);

struct SiteRef
{
    quint32 offset;
    quint32 length;
};

// One host key of an open-addressing table whose size is a power of two.
struct HostSlot
{
    // Set in `length` when address rules are filed under the key with a token.
    static constexpr quint16 PathRules = 0x8000;
    quint32 check; // the high half of the key's hash; 0 marks a free slot
    quint32 name;  // into Strings
    qint32 rules;  // the last of the key's rules in HostRules, chained by Rule::next
    quint16 length;
    quint16 simple; // the types of a simple entry, with its own mark in bit 15
};
static_assert(sizeof(HostSlot) == 16);

// A token's rules: Heads and BucketRules from `first` on, `count` of each.
struct TokenSlot
{
    quint32 token; // 0 marks a free slot
    quint32 first;
    quint32 count;
};

// What a bucket's scan reads first, so that most rules are passed over untouched.
struct Head
{
    // Bit 31 marks an exception. Bits 16 to 23 hold the rule's priority when it
    // lies in 0 to 254, else 255.
    static constexpr quint32 AllowBit = 0x80000000u;
    quint32 types;
    quint32 token2;
    quint32 hostHash; // of Rule::host, or 0
    quint32 pattern;  // Rule::pattern, fetched with the rule rather than after it
};
static_assert(sizeof(Head) == 16);

// The rules of a site, by the site's 64-bit host hash: SiteRuleRefs from `first` on.
struct SiteSlot
{
    quint64 hash; // 0 marks a free slot
    quint32 first;
    quint32 count;
};

enum Section {
    Strings,
    HostSlots,
    Bloom,
    HostRules,
    SiteRefs,
    TokenSlots,
    Heads,
    BucketRules,
    TokenBits,
    Untokened,
    Prefixes,
    PrefixRules,
    SiteRules,
    SiteSlots,
    SiteRuleRefs,
    SectionCount
};

struct SectionEntry
{
    quint64 offset;
    quint64 count;
};

struct Header
{
    char magic[8];
    quint32 version;
    quint32 byteOrder;
    quint64 sourceSize; // bytes of the rule file it was made from
    qint32 simpleHosts;
    qint32 hostRules;
    qint32 patternRules;
    qint32 tokenRules;
    quint64 siteBits[64];
    SectionEntry sections[SectionCount];
};

template <typename T> struct Span
{
    const T* data = nullptr;
    quint64 size = 0;
    const T& operator[](quint64 i) const { return data[i]; }
    const T* begin() const { return data; }
    const T* end() const { return data + size; }
};

// The sections of an image. attach() checks the header and the sizes of the
// sections only, so that mapping a file reads none of its tables: every offset
// found in them is checked where it is used.
struct Tables
{
    const Header* header = nullptr;
    Span<char> strings;
    Span<HostSlot> hostSlots;
    Span<quint64> bloom;
    Span<Rule> hostRules;
    Span<SiteRef> siteRefs;
    Span<TokenSlot> tokenSlots;
    Span<Head> heads;
    Span<Rule> bucketRules;
    Span<quint64> tokenBits;
    Span<Rule> untokened;
    Span<quint32> prefixes;
    Span<Rule> prefixRules;
    Span<Rule> siteRules;
    Span<SiteSlot> siteSlots;
    Span<quint32> siteRuleRefs;
};

// Builds an image section by section.
class Writer
{
public:
    Writer();
    template <typename T> void put(Section section, const T* data, qsizetype count)
    {
        putBytes(section, data, count, sizeof(T));
    }
    // The finished image; `header` supplies everything but the magic, version and sections.
    QByteArray finish(Header header);

private:
    void putBytes(Section section, const void* data, qsizetype count, size_t size);
    QByteArray bytes;
    SectionEntry sections[SectionCount] = {};
};

// Checks `bytes` (8-byte aligned) and fills `tables`; false for anything malformed.
bool attach(const char* bytes, qsizetype size, Tables& tables);

// A read-only mapping of a file that lives as long as its last holder.
class Mapping
{
public:
    static std::shared_ptr<Mapping> open(const QString& path);
    ~Mapping();
    const char* data() const { return bytes; }
    qsizetype size() const { return length; }
    // The file's header, read rather than mapped: touching the mapping's first
    // page would bring in the whole large page around it (the file system keeps
    // big files in large pages), before any request needs the tables.
    const Header* header() const { return &head; }

private:
    Mapping() = default;
    const char* bytes = nullptr;
    qsizetype length = 0;
    Header head = {};
};

// attach() for a mapped file: its header is the copy the mapping read.
bool attach(const Mapping& mapping, Tables& tables);

} // namespace RuleImage
