#include "browser/blocklist.h"

#include "browser/asciilanes.h"
#include "browser/hosthash.h"

#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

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
bool isWithin(QByteArrayView host, QByteArrayView site)
{
    const qsizetype extra = host.size() - site.size();
    if (extra < 0 || (extra > 0 && host[extra - 1] != '.')) return false;
    return std::memcmp(host.data() + extra, site.data(), size_t(site.size())) == 0;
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

// A key with any of these characters is an address pattern; host names never hold them.
bool isPatternKey(QByteArrayView key)
{
    for (char c : key)
        if (c == '|' || c == '*' || c == '^' || c == '/') return true;
    return false;
}

// A line that is a key alone, a host: no options, no "@@", no pattern.
bool isBareHost(QByteArrayView line)
{
    return !line.isEmpty() && !line.contains(' ') && !line.startsWith("@@") && !isPatternKey(line);
}

bool isHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// Tokens are the runs of these characters in an address, in lower case.
struct TokenChars
{
    bool is[256] = {};
    constexpr TokenChars()
    {
        for (int c = 0; c < 256; ++c)
            is[c] = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%';
    }
};
constexpr TokenChars kTokenChars;

// A table, not comparisons: every character of every address goes through it.
inline bool isTokenChar(char c)
{
    return kTokenChars.is[uchar(c)];
}

// What "^" stands for: anything but a letter, a digit or one of "_ - . %".
bool isSeparator(char c)
{
    return !(isTokenChar(c) || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.');
}

char toLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// `n` characters of `from` in lower case into `to`, eight at a time.
void lowerAscii(const char* from, qsizetype n, char* to)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, from + i, 8);
        word = AsciiLanes::lower<char>(word);
        std::memcpy(to + i, &word, 8);
    }
    for (; i < n; ++i)
        to[i] = toLowerAscii(from[i]);
}

// An unanchored pattern that starts with a run of two or more letters, digits or "%"
// matches only where such a run starts in the address ("ads.js" is not in "loads.js").
bool startsWithRun(QByteArrayView pattern)
{
    return pattern.size() >= 2 && isTokenChar(toLowerAscii(pattern[0])) && isTokenChar(toLowerAscii(pattern[1]));
}

// Host names are at most 253 characters; the tables keep a key's length in 15 bits.
constexpr qsizetype kMaxKeyLength = 0x7fff;

// A token's hash, from whole 8-byte words: `length` is at least 1, and the bytes up to the
// next multiple of 8 must be readable (those past the token count for nothing).
inline quint32 tokenHash(const char* token, qsizetype length)
{
    constexpr quint64 kMul = 0x9e3779b97f4a7c15ull;
    quint64 h = quint64(length) * kMul;
    for (; length > 8; token += 8, length -= 8)
        h = (h ^ qFromLittleEndian<quint64>(token)) * kMul;
    h = (h ^ (qFromLittleEndian<quint64>(token) & (~0ull >> (64 - 8 * length)))) * kMul;
    const quint32 folded = quint32(h >> 32) ^ quint32(h);
    return folded ? folded : 1;
}

// Which of eight bytes are token characters: bit i for byte i. The same test as
// isTokenChar, on all eight at once; no carry crosses a byte, so it is exact.
inline quint32 tokenBytes(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 high = ones * 0x80;
    const quint64 x = word & ~high;
    const quint64 letter = (x + ones * (0x80 - 'a')) & ~(x + ones * (0x80 - 'z' - 1));
    const quint64 digit = (x + ones * (0x80 - '0')) & ~(x + ones * (0x80 - '9' - 1));
    const quint64 percent = ~((x ^ (ones * '%')) + ones * 0x7f);
    const quint64 lanes = (letter | digit | percent) & ~word & high;
    return quint32(((lanes >> 7) * 0x0102040810204080ull) >> 56);
}

// Calls take(k), in order, for each k in [0, n) that passes(k). The tests of a block
// of 32 run first, without a branch: on the filter's hot paths where they pass is as
// good as random, and a mispredicted branch per item cost more than its test.
template <typename Passes, typename Take> Q_ALWAYS_INLINE void takePassing(qsizetype n, Passes passes, Take take)
{
    for (qsizetype from = 0; from < n; from += 32) {
        qsizetype passed[32];
        int count = 0;
        for (qsizetype k = from, to = qMin(n, from + 32); k < to; ++k) {
            passed[count] = k;
            count += passes(k);
        }
        for (int p = 0; p < count; ++p)
            take(passed[p]);
    }
}

// The first position from `at` on whose bit in `mask` is `set`, or the mask's end.
inline qsizetype nextBit(const quint64* mask, qsizetype words, qsizetype at, bool set)
{
    qsizetype w = at >> 6;
    if (w >= words) return words * 64;
    const quint64 flip = set ? 0 : ~0ull;
    quint64 m = (mask[w] ^ flip) & (~0ull << (at & 63));
    while (!m) {
        if (++w == words) return words * 64;
        m = mask[w] ^ flip;
    }
    return w * 64 + qCountTrailingZeroBits(m);
}

// Host names hash from their end (HostHash), so that one pass over a request's
// host gives the hash of every parent domain on the way.
constexpr quint64 kHostSeed = HostHash::kSeed;

inline quint64 hostStep(quint64 h, char c)
{
    return HostHash::step(h, c);
}

inline quint64 hostFinish(quint64 h, qsizetype length)
{
    return HostHash::finish(h, length);
}

quint64 hostHash(const char* name, qsizetype length)
{
    return HostHash::of(name, length);
}

quint64 hostHash64(const QByteArray& name)
{
    return hostHash(name.constData(), name.size());
}

// What a host slot keeps of the hash to compare; never 0, which marks a free slot.
inline quint32 checkOf(quint64 hash)
{
    const quint32 c = quint32(hash >> 32);
    return c ? c : 1;
}

// Two bits of a 64-bit word, from the middle of the hash (the slot index takes the low bits).
quint64 bloomBits(quint64 hash)
{
    const quint64 h = hash >> 40;
    return (1ull << (h & 63)) | (1ull << ((h >> 6) & 63));
}

// The key of an address rule filed under its host and a token of the rest of its pattern.
inline quint32 pairToken(quint32 token, quint32 hostHash)
{
    const quint32 key = token ^ ((hostHash * 0x85ebca6bu) >> 7 | (hostHash * 0x85ebca6bu) << 25);
    return key ? key : 1;
}

// A token's place in the bit set and the table; FNV's low bits alone spread poorly.
inline quint32 tokenMix(quint32 token)
{
    return token * 0x9e3779b1u;
}

// Tokens that nearly every address holds: a rule found by one of them would be tried on most requests.
bool isCommonToken(QByteArrayView token)
{
    static const char* const common[] = {"http", "https",  "www", "com",    "net", "org", "js",  "html", "php",
                                         "cdn",  "static", "img", "images", "api", "min", "jpg", "png",  "gif",
                                         "css",  "assets", "v1",  "v2",     "ad",  "ads", "io",  "co",   "de"};
    for (const char* word : common)
        if (token == word) return true;
    return false;
}

// The token of a pattern (lower case) that best narrows the addresses to try it on: a whole
// run of token characters, with a literal non-token character or an anchor on both sides.
// Of those, the one that the fewest rules use so far, and then the longest; common words last.
// Zero when the pattern has none.
template <typename Load> quint32 bestToken(const QByteArray& pattern, quint8 anchors, Load load, quint32* second)
{
    const qsizetype n = pattern.size();
    quint32 best = 0;
    qint64 bestCost = std::numeric_limits<qint64>::max();
    // The longest other whole token: a second test that most rules sharing the first one fail.
    quint32 other = 0;
    qsizetype otherLength = 0;
    quint32 bestLengthHash = 0;
    qsizetype bestLength = 0;
    // tokenHash reads whole words.
    const QByteArray padded = pattern + QByteArray(8, '\0');
    qsizetype i = 0;
    while (i < n) {
        if (!isTokenChar(pattern.at(i))) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < n && isTokenChar(pattern.at(i)))
            ++i;
        const quint32 h = tokenHash(padded.constData() + from, i - from);
        const bool wholeStart = from == 0 ? (anchors & (BlockList::StartAnchor | BlockList::HostAnchor)) ||
                                                (!(anchors & BlockList::AnyStart) && i - from >= 2)
                                          : pattern.at(from - 1) != '*';
        const bool wholeEnd = i == n ? (anchors & BlockList::EndAnchor) != 0 : pattern.at(i) != '*';
        if (!wholeStart || !wholeEnd) continue;
        const QByteArrayView token = QByteArrayView(pattern).sliced(from, i - from);
        const qint64 cost = (qint64(load(h)) + (isCommonToken(token) ? 256 : 0) + (token.size() < 3 ? 16 : 0)) * 32 -
                            qMin<qsizetype>(token.size(), 24);
        if (cost < bestCost) {
            bestCost = cost;
            best = h;
        }
        if (token.size() > bestLength) {
            other = bestLengthHash;
            otherLength = bestLength;
            bestLengthHash = h;
            bestLength = token.size();
        } else if (token.size() > otherLength && h != bestLengthHash) {
            other = h;
            otherLength = token.size();
        }
    }
    if (second) *second = bestLengthHash != best ? bestLengthHash : (other != best ? other : 0);
    return best;
}

// The first three characters of a run, packed; a run shorter than three gives 0.
inline quint32 packRun(const char* run, qsizetype length)
{
    return length < 3 ? 0 : (quint32(uchar(run[0])) << 16) | (quint32(uchar(run[1])) << 8) | uchar(run[2]);
}

// A packed run's bit in a 64-bit set; its last letter alone would spread poorly.
inline quint64 runBit(quint32 run)
{
    return 1ull << ((run * 0x9e3779b1u) >> 26);
}

// The packed start of the first run of three or more token characters that starts whole
// (after a literal character or an anchor), or 0.
quint32 startOfRun(const QByteArray& pattern, quint8 anchors)
{
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        if (!isTokenChar(pattern.at(i))) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        while (i < n && isTokenChar(pattern.at(i)))
            ++i;
        const bool wholeStart =
            from == 0 ? (anchors & (BlockList::StartAnchor | BlockList::HostAnchor)) || !(anchors & BlockList::AnyStart)
                      : pattern.at(from - 1) != '*';
        if (wholeStart && i - from >= 3) return packRun(pattern.constData() + from, i - from);
    }
    return 0;
}

// A host's hash as a bucket head keeps it: never 0, which means "no host".
inline quint32 hostHashOf(quint64 hash)
{
    const quint32 h = quint32(hash) ^ quint32(hash >> 32);
    return h ? h : 1;
}

// The bits of a token in the set of tokens of an address (256 bits).
inline void markToken(quint64 (&set)[4], quint32 token)
{
    set[(token >> 30) & 3] |= 1ull << ((token >> 24) & 63);
}

inline bool hasToken(const quint64 (&set)[4], quint32 token)
{
    return set[(token >> 30) & 3] & (1ull << ((token >> 24) & 63));
}

// Whether `pattern` ("*" any run, "^" a separator or the end) matches `url` from `pos` on,
// up to the end of the address when `atEnd`, or any prefix of the rest otherwise.
bool globAt(QByteArrayView url, qsizetype pos, QByteArrayView pattern, bool atEnd)
{
    const qsizetype n = url.size();
    const qsizetype m = pattern.size();
    qsizetype i = pos;
    qsizetype j = 0;
    qsizetype starJ = -1;
    qsizetype starI = 0;
    for (;;) {
        if (j < m) {
            const char c = pattern[j];
            if (c == '*') {
                starJ = j++;
                starI = i;
                continue;
            }
            if (i < n && (c == '^' ? isSeparator(url[i]) : url[i] == c)) {
                ++i;
                ++j;
                continue;
            }
            if (c == '^' && i == n) {
                ++j;
                continue;
            }
        } else if (!atEnd || i == n) {
            return true;
        }
        // Let the last "*" take one more character.
        if (starJ < 0 || starI >= n) return false;
        i = ++starI;
        j = starJ + 1;
    }
}

// What a match needs to know of a pattern before it reads the address.
struct PatternShape
{
    qsizetype literal = 0; // the literal text before the first "*" or "^"
    qsizetype runAt = 0;   // the longest run of literal text
    qsizetype runLength = 0;
    bool wildcard = false;
    // The rarest character of each (see rarestIn), which a search looks for first.
    qsizetype literalRare = 0;
    qsizetype runRare = 0;
};

// Characters by how often addresses hold them, most often first; those left out are rarer still.
constexpr char kCommonInAddresses[] = "/.taeoisnrcpmdlhu-wg:bf=y0123456789_?&kvjxzq%";

struct AddressRarity
{
    quint8 rank[256] = {};
    constexpr AddressRarity()
    {
        for (int c = 0; c < 256; ++c)
            rank[c] = 255;
        for (int i = 0; kCommonInAddresses[i]; ++i)
            rank[uchar(kCommonInAddresses[i])] = quint8(i);
    }
};
constexpr AddressRarity kAddressRarity;

// Where the character of `text` that addresses hold least often lies: a search for
// "/ads/" looks for its "d", not for every "/" of the address.
qsizetype rarestIn(QByteArrayView text)
{
    qsizetype rarest = 0;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (kAddressRarity.rank[uchar(text[i])] > kAddressRarity.rank[uchar(text[rarest])]) rarest = i;
    return rarest;
}

PatternShape shapeOf(QByteArrayView pattern)
{
    PatternShape shape;
    shape.literal = -1;
    for (qsizetype i = 0, run = 0; i <= pattern.size(); ++i) {
        if (i < pattern.size() && pattern[i] != '*' && pattern[i] != '^') {
            ++run;
            continue;
        }
        if (shape.literal < 0) shape.literal = i;
        if (run > shape.runLength) {
            shape.runAt = i - run;
            shape.runLength = run;
        }
        run = 0;
        if (i < pattern.size() && pattern[i] == '*') shape.wildcard = true;
    }
    shape.literalRare = rarestIn(pattern.first(shape.literal));
    shape.runRare = rarestIn(pattern.sliced(shape.runAt, shape.runLength));
    return shape;
}

// The first `needle` in `text` from `from` on, or -1. Addresses of the usual length are
// searched for the needle's character at `rare` and compared there: glibc's memmem prepares
// a shift table on every call, which costs more than the whole search of a short address.
// Longer ones go to memmem, which stays linear whatever a page puts in its addresses.
qsizetype find(QByteArrayView text, qsizetype from, QByteArrayView needle, qsizetype rare = 0)
{
    const qsizetype n = text.size();
    const qsizetype m = needle.size();
    if (from > n) return -1;
    if (m == 0) return from;
    if (m > n - from) return -1;
    if (n > 2048) {
        const void* at = memmem(text.data() + from, size_t(n - from), needle.data(), size_t(m));
        return at ? static_cast<const char*>(at) - text.data() : -1;
    }
    // By the needle's `rare` character (see rarestIn), which fewer places of the address hold.
    const char key = needle[rare];
    const char* p = text.data() + from + rare;
    const char* const last = text.data() + (n - m) + rare;
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, key, size_t(last - p + 1)));
        if (!p) return -1;
        const char* const start = p - rare;
        if (start[0] == needle[0] && std::memcmp(start, needle.data(), size_t(m)) == 0) return start - text.data();
        ++p;
    }
    return -1;
}

// What the scan over the authority of an address ("user@host:port") stops at.
enum AuthorityChar : quint8 { Plain, AuthorityEnd, UserEnd, PortStart, Zero };
struct AuthorityChars
{
    quint8 of[256] = {};
    constexpr AuthorityChars()
    {
        of[uchar('/')] = of[uchar('?')] = of[uchar('#')] = AuthorityEnd;
        of[uchar('@')] = UserEnd;
        of[uchar(':')] = PortStart;
        of[0] = Zero;
    }
};
constexpr AuthorityChars kAuthorityChars;

// Where the host lies in an address "scheme://[user@]host[:port]/...", which a 0 must follow.
void hostSpan(QByteArrayView url, qsizetype& start, qsizetype& end)
{
    start = end = 0;
    const char* const p = url.data();
    const qsizetype n = url.size();
    qsizetype scheme = 0;
    // Nearly every address starts so, and the search below would miss a branch at its end.
    if (n > 8 && std::memcmp(p, "https://", 8) == 0) {
        scheme = 5;
    } else if (n > 7 && std::memcmp(p, "http://", 7) == 0) {
        scheme = 4;
    } else {
        while (scheme + 2 < n && !(p[scheme] == ':' && p[scheme + 1] == '/' && p[scheme + 2] == '/'))
            ++scheme;
    }
    if (scheme + 2 >= n) return;
    start = scheme + 3;
    // One pass: the host starts after the last "@" and ends at the first ":" after it.
    qsizetype stop = start;
    qsizetype colon = -1;
    for (;; ++stop) {
        const quint8 kind = kAuthorityChars.of[uchar(p[stop])];
        if (kind == Plain) continue;
        if (kind == AuthorityEnd || (kind == Zero && stop >= n)) break;
        if (kind == UserEnd) {
            start = stop + 1;
            colon = -1;
        } else if (kind == PortStart && colon < 0) {
            colon = stop;
        }
    }
    end = start;
    if (end < stop && p[end] == '[') {
        while (end < stop && p[end] != ']')
            ++end;
        if (end < stop) ++end;
        return;
    }
    end = colon >= 0 ? colon : stop;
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
                         list.loadPreferCompiled(path);
                         return &list;
                     }).share();
    });
}

const BlockList* BlockList::ubolIfReady()
{
    const auto& load = ubolLoad();
    if (!load.valid() || load.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    return load.get();
}

const BlockList* BlockList::ubol()
{
    preloadUbol();
    return ubolLoad().get();
}

QString BlockList::compiledPath(const QString& rulePath)
{
    QString path = rulePath;
    if (path.endsWith(QLatin1String(".txt"))) path.chop(4);
    return path + QStringLiteral(".bin");
}

bool BlockList::loadPreferCompiled(const QString& path)
{
    const QFileInfo text(path);
    const QFileInfo compiled(compiledPath(path));
    if (compiled.exists()) {
        BlockList mapped;
        if (mapped.loadCompiled(compiled.filePath()) &&
            (!text.exists() ||
             (mapped.sourceBytes == quint64(text.size()) && text.lastModified() <= compiled.lastModified()))) {
            *this = std::move(mapped);
            return true;
        }
        qWarning("The rule tables %s are unreadable or older than %s: parsing the rules instead",
                 qPrintable(compiled.filePath()), qPrintable(path));
    }
    return load(path);
}

bool BlockList::loadCompiled(const QString& path)
{
    const std::shared_ptr<RuleImage::Mapping> file = RuleImage::Mapping::open(path);
    RuleImage::Tables t;
    if (!file || !RuleImage::attach(*file, t)) return false;
    *this = BlockList();
    dropDrafts();
    mapping = file;
    frozen = t;
    stale = false;
    simpleHosts = t.header->simpleHosts;
    hostRuleCount = t.header->hostRules;
    patternRuleCount = t.header->patternRules;
    tokenRules = t.header->tokenRules;
    sourceBytes = t.header->sourceSize;
    return true;
}

bool BlockList::saveCompiled(const QString& path) const
{
    tables();
    const QByteArray bytes = mapping ? QByteArray::fromRawData(mapping->data(), mapping->size()) : image;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

void BlockList::finish() const
{
    tables();
}

int BlockList::untokenedCount() const
{
    return int(tables().untokened.size);
}

bool BlockList::load(const QString& path)
{
    if (!drafting) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    sourceBytes += quint64(file.size());
    // The file goes straight into `names`: the bulk of it, bare host names, stays there as
    // the keys of the host table, without a copy per line.
    const qsizetype base = names.size();
    const qsizetype size = file.size();
    names.reserve(base + size + size / 4);
    names.resize(base + size);
    const qsizetype got = file.read(names.data() + base, size);
    names.resize(base + qMax<qsizetype>(got, 0));
    const qsizetype end = names.size();
    growHosts(hostKeys + QByteArrayView(names).sliced(base).count('\n'));
    // Bare hosts go in by batches: their slots are fetched ahead, while the others are hashed,
    // since nearly every one of them is a cache miss in a table of this size.
    struct Pending
    {
        qsizetype at;
        qsizetype length;
        quint64 hash;
    };
    Pending batch[16];
    int pending = 0;
    const auto flush = [&] {
        for (int k = 0; k < pending; ++k) {
            const Pending& p = batch[k];
            addSimple(QByteArrayView(names.constData() + p.at, p.length), p.at, kDefaultTypes, p.hash);
        }
        pending = 0;
    };
    qsizetype start = base;
    while (start < end) {
        // Keys that are not views into the file go to the end of `names`: take its data anew.
        const char* const text = names.constData();
        const char* eol = static_cast<const char*>(memchr(text + start, '\n', size_t(end - start)));
        const qsizetype stop = eol ? eol - text : end;
        qsizetype from = start;
        qsizetype to = stop;
        start = stop + 1;
        while (from < to && QChar::isSpace(uchar(text[from])))
            ++from;
        while (to > from && QChar::isSpace(uchar(text[to - 1])))
            --to;
        if (from == to || text[from] == '#') continue;
        const QByteArrayView line(text + from, to - from);
        if (isBareHost(line) && line.size() <= kMaxKeyLength) {
            const quint64 hash = hostHash(line.data(), line.size());
            __builtin_prefetch(hostSlots.constData() + (qsizetype(hash) & (hostSlots.size() - 1)));
            __builtin_prefetch(bloom.constData() + (qsizetype(hash >> 24) & (bloom.size() - 1)));
            batch[pending++] = {from, line.size(), hash};
            if (pending == 16) flush();
            continue;
        }
        flush();
        parse(QByteArrayView(names.constData() + from, to - from), from);
    }
    flush();
    stale = true;
    tables();
    dropDrafts();
    return true;
}

bool BlockList::parseLine(const QByteArray& line)
{
    if (!drafting || !parse(line, -1)) return false;
    stale = true;
    return true;
}

void BlockList::dropDrafts()
{
    drafting = false;
    names = QByteArray();
    hostSlots = {};
    hostRules = {};
    tokenSlots = {};
    buckets = {};
    tokenBits = {};
    untokened = {};
    prefixes = {};
    prefixRules = {};
    siteRules = {};
    siteIndex = {};
    bloom = {};
}

// `at`: where the line lies in `names`, or -1 when it lies elsewhere.
bool BlockList::parse(QByteArrayView view, qsizetype at)
{
    // The bulk of a rule file: a bare host, a block of every type but main_frame.
    if (isBareHost(view)) {
        addSimple(view, at, kDefaultTypes, hostHash(view.data(), view.size()));
        return true;
    }
    if (view.isEmpty()) return false;
    const qsizetype space = view.indexOf(' ');

    // The rest keeps copies of its own: `names` may move while it is parsed.
    const QByteArray line = view.toByteArray();
    Rule rule;
    QByteArray key = space < 0 ? line : line.left(space);
    if (key.startsWith("@@")) {
        rule.allow = true;
        key.remove(0, 2);
    }
    if (key.isEmpty()) return false;
    const bool pattern = isPatternKey(key);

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
            } else if (name == "match-case" && pattern && value.isEmpty()) {
                rule.matchCase = true;
            } else {
                return false;
            }
        }
    }

    if (pattern) return addPattern(rule, key);
    if (simple)
        addSimple(key, -1, rule.types, hostHash64(key));
    else
        addHostRule(key, rule);
    return true;
}

void BlockList::growHosts(qsizetype keys)
{
    qsizetype capacity = 16;
    while (capacity < keys * 2)
        capacity *= 2;
    if (capacity <= hostSlots.size()) return;
    const QList<HostSlot> old = std::exchange(hostSlots, QList<HostSlot>(capacity));
    // About 16 bits per key keeps false positives near 1 in 200.
    bloom = QList<quint64>(capacity / 8, 0);
    const qsizetype mask = capacity - 1;
    for (const HostSlot& slot : old) {
        if (!slot.check) continue;
        const quint64 hash = hostHash(names.constData() + slot.name, slot.length);
        qsizetype i = qsizetype(hash) & mask;
        while (hostSlots.at(i).check)
            i = (i + 1) & mask;
        hostSlots[i] = slot;
        markBloom(hash);
    }
}

BlockList::HostSlot* BlockList::entryFor(QByteArrayView key, qsizetype at)
{
    return entryFor(key, at, hostHash(key.data(), key.size()));
}

BlockList::HostSlot* BlockList::entryFor(QByteArrayView key, qsizetype at, quint64 hash)
{
    if (key.size() > kMaxKeyLength) return nullptr;
    if ((hostKeys + 1) * 2 > hostSlots.size()) growHosts(hostKeys + 1);
    const quint32 check = checkOf(hash);
    const qsizetype mask = hostSlots.size() - 1;
    HostSlot* table = hostSlots.data();
    qsizetype i = qsizetype(hash) & mask;
    for (; table[i].check; i = (i + 1) & mask) {
        const HostSlot& slot = table[i];
        if (slot.check == check && slot.length == key.size() &&
            std::memcmp(names.constData() + slot.name, key.data(), size_t(key.size())) == 0)
            return &table[i];
    }
    HostSlot& slot = table[i];
    slot.check = check;
    slot.rules = -1;
    slot.length = quint16(key.size());
    if (at >= 0) {
        slot.name = quint32(at);
    } else {
        slot.name = quint32(names.size());
        names.append(key.data(), key.size());
    }
    ++hostKeys;
    markBloom(hash);
    return &slot;
}

void BlockList::addSimple(QByteArrayView key, qsizetype at, quint32 types, quint64 hash)
{
    HostSlot* entry = entryFor(key, at, hash);
    if (!entry) return;
    if (!(entry->simple & kSimplePresent)) ++simpleHosts;
    entry->simple |= quint16(types & kAllTypes) | kSimplePresent;
}

void BlockList::addHostRule(QByteArrayView key, const Rule& rule)
{
    HostSlot* entry = entryFor(key);
    if (!entry) return;
    Rule chained = rule;
    chained.next = entry->rules;
    entry->rules = qint32(hostRules.size());
    hostRules.append(chained);
    ++hostRuleCount;
}

bool BlockList::addPattern(Rule rule, const QByteArray& key)
{
    QByteArray body = key;
    if (body.startsWith("||")) {
        rule.anchors |= HostAnchor;
        body.remove(0, 2);
    } else if (body.startsWith('|')) {
        rule.anchors |= StartAnchor;
        body.remove(0, 1);
    }
    if (body.endsWith('|')) {
        rule.anchors |= EndAnchor;
        body.chop(1);
    }
    // "**" is "*"; a "*" at either end undoes the anchor on that side.
    while (body.contains("**"))
        body.replace("**", "*");
    if (body.startsWith('*')) {
        rule.anchors = quint8((rule.anchors & ~(StartAnchor | HostAnchor)) | AnyStart);
        body.remove(0, 1);
    }
    if (body.endsWith('*')) {
        rule.anchors &= ~EndAnchor;
        body.chop(1);
    }
    // A pattern must say something about the address; "|" or "||" alone says nothing.
    if (body.isEmpty() && (rule.anchors & (StartAnchor | EndAnchor | HostAnchor))) return false;
    if (body.contains('|')) return false;
    if (!rule.matchCase) body = body.toLower();

    ++patternRuleCount;
    const auto load = [this](quint32 token) {
        const TokenSlot* slot = findBucket(token);
        return slot ? slot->count : qsizetype(0);
    };
    // "||host^..." and "||host/...": the rest must follow the host or one of its parents. Found
    // in the walk over the request's parent domains: by a token of the rest, or else by the host alone.
    if (rule.anchors & HostAnchor) {
        qsizetype end = 0;
        while (end < body.size() && isHostChar(body.at(end)))
            ++end;
        if (end > 0 && end < body.size() && (body.at(end) == '^' || body.at(end) == '/') && body.at(0) != '.' &&
            body.at(end - 1) != '.') {
            const QByteArray host = body.left(end).toLower();
            rule.pattern = body.mid(end);
            rule.anchors = quint8((rule.anchors & EndAnchor) | AfterHost);
            HostSlot* entry = entryFor(host);
            if (!entry) return false;
            // By a token of the rest together with the host: only requests to the host or
            // below it look such a bucket up.
            const quint32 hostHash = hostHashOf(hostHash64(host));
            const auto hostLoad = [&](quint32 token) { return load(pairToken(token, hostHash)); };
            const quint32 token = bestToken(rule.pattern.toLower(), rule.anchors, hostLoad, &rule.token2);
            if (token) {
                rule.host = host;
                entry->pathRules = true;
                addToBucket(pairToken(token, hostHash), rule);
                ++tokenRules;
                return true;
            }
            rule.next = entry->rules;
            entry->rules = qint32(hostRules.size());
            hostRules.append(rule);
            return true;
        }
    }
    rule.pattern = body;
    const quint32 token = bestToken(body.toLower(), rule.anchors, load, &rule.token2);
    if (token) {
        addToBucket(token, rule);
        ++tokenRules;
    } else if (!rule.sites.isEmpty()) {
        // No token, but only for pages of some sites: found through the initiator's walk.
        const qint32 index = qint32(siteRules.size());
        for (const QByteArray& site : rule.sites) {
            const quint64 hash = hostHash64(site);
            siteIndex[hash].append(index);
            siteBits[(hash >> 12) & 63] |= 1ull << ((hash >> 18) & 63);
        }
        siteRules.append(rule);
    } else if (const quint32 prefix = startOfRun(body.toLower(), rule.anchors)) {
        // A word that continues in the address ("/dataunlocker" in "/dataunlocker.js"): found by
        // its first three letters, which the address's word starts with.
        prefixes.append(prefix);
        prefixRules.append(rule);
    } else {
        untokened.append(rule);
    }
    return true;
}

void BlockList::addToBucket(quint32 token, const Rule& rule)
{
    TokenSlot& slot = slotFor(token);
    buckets[slot.bucket].append(rule);
    slot.count = buckets.at(slot.bucket).size();
}

BlockList::TokenSlot& BlockList::slotFor(quint32 token)
{
    if ((buckets.size() + 1) * 2 > tokenSlots.size()) {
        const qsizetype capacity = qMax<qsizetype>(64, tokenSlots.size() * 2);
        const QList<TokenSlot> old = std::exchange(tokenSlots, QList<TokenSlot>(capacity));
        tokenBits = QList<quint64>(qMax<qsizetype>(capacity / 8, 64), 0);
        for (const TokenSlot& slot : old) {
            if (!slot.token) continue;
            const quint32 mixed = tokenMix(slot.token);
            qsizetype i = qsizetype(mixed >> 8) & (capacity - 1);
            while (tokenSlots.at(i).token)
                i = (i + 1) & (capacity - 1);
            tokenSlots[i] = slot;
            const quint32 bit = mixed % quint32(tokenBits.size() * 64);
            tokenBits[bit / 64] |= 1ull << (bit % 64);
        }
    }
    const quint32 mixed = tokenMix(token);
    const qsizetype mask = tokenSlots.size() - 1;
    qsizetype i = qsizetype(mixed >> 8) & mask;
    for (; tokenSlots.at(i).token; i = (i + 1) & mask)
        if (tokenSlots.at(i).token == token) return tokenSlots[i];
    tokenSlots[i] = {token, quint32(buckets.size()), 0};
    const quint32 bit = mixed % quint32(tokenBits.size() * 64);
    tokenBits[bit / 64] |= 1ull << (bit % 64);
    buckets.append(QList<Rule>());
    return tokenSlots[i];
}

const BlockList::TokenSlot* BlockList::findBucket(quint32 token) const
{
    if (tokenSlots.isEmpty()) return nullptr;
    const quint32 mixed = tokenMix(token);
    const quint32 bit = mixed % quint32(tokenBits.size() * 64);
    if (!(tokenBits.at(bit / 64) & (1ull << (bit % 64)))) return nullptr;
    const qsizetype mask = tokenSlots.size() - 1;
    const TokenSlot* table = tokenSlots.constData();
    for (qsizetype i = qsizetype(mixed >> 8) & mask; table[i].token; i = (i + 1) & mask)
        if (table[i].token == token) return &table[i];
    return nullptr;
}

void BlockList::markBloom(quint64 hash)
{
    bloom[qsizetype(hash >> 24) & (bloom.size() - 1)] |= bloomBits(hash);
}

namespace {

using FlatRule = RuleImage::Rule;

void apply(const FlatRule& rule, int& blockMax, int& allowMax)
{
    int& max = (rule.flags & RuleImage::Allow) ? allowMax : blockMax;
    max = qMax(max, rule.priority);
}

// The plain-data tables being written: texts and site lists shared by every section.
struct Flattener
{
    QByteArray strings;
    QList<RuleImage::SiteRef> siteRefs;
    QHash<QByteArray, quint32> known;

    quint32 text(const QByteArray& value, bool share)
    {
        if (share) {
            const auto found = known.constFind(value);
            if (found != known.constEnd()) return *found;
        }
        const quint32 at = quint32(strings.size());
        strings.append(value);
        if (share) known.insert(value, at);
        return at;
    }

    FlatRule rule(const BlockList::Rule& r)
    {
        FlatRule f = {};
        f.types = r.types;
        f.priority = r.priority;
        f.pattern = text(r.pattern, false);
        f.patternLength = quint32(r.pattern.size());
        f.host = text(r.host, true);
        f.hostLength = quint32(r.host.size());
        f.sites = quint32(siteRefs.size());
        f.siteCount = quint16(qMin<qsizetype>(r.sites.size(), 0xffff));
        f.notSiteCount = quint16(qMin<qsizetype>(r.notSites.size(), 0xffff));
        for (const QByteArray& site : r.sites.first(f.siteCount))
            siteRefs.append({text(site, true), quint32(site.size())});
        for (const QByteArray& site : r.notSites.first(f.notSiteCount))
            siteRefs.append({text(site, true), quint32(site.size())});
        f.token2 = r.token2;
        f.next = r.next;
        f.anchors = r.anchors;
        f.flags = quint8((r.allow ? RuleImage::Allow : 0) | (r.thirdParty ? RuleImage::ThirdParty : 0) |
                         (r.firstParty ? RuleImage::FirstParty : 0) | (r.matchCase ? RuleImage::MatchCase : 0));
        const PatternShape shape = shapeOf(r.pattern);
        if (r.pattern.size() > 0xff) {
            f.flags |= RuleImage::LongPattern;
        } else {
            f.literal = quint8(shape.literal);
            f.runAt = quint8(shape.runAt);
            f.runLength = quint8(shape.runLength);
            f.literalRare = quint8(shape.literalRare);
            f.runRare = quint8(shape.runRare);
            if (shape.wildcard) f.flags |= RuleImage::Wildcard;
        }
        return f;
    }

    QList<FlatRule> rules(const QList<BlockList::Rule>& drafts)
    {
        QList<FlatRule> out;
        out.reserve(drafts.size());
        for (const BlockList::Rule& r : drafts)
            out.append(rule(r));
        return out;
    }
};

} // namespace

QByteArray BlockList::freeze() const
{
    using namespace RuleImage;
    Flattener flat;
    // Host keys go into a table of their own size, filled to at most four fifths: a
    // found key is one or two probes away, and the bloom words keep most lookups of
    // absent names (the long probes) from reaching the table at all.
    qsizetype keyCapacity = 0;
    if (hostKeys > 0) {
        keyCapacity = 16;
        while (keyCapacity * 4 < hostKeys * 5)
            keyCapacity *= 2;
    }
    QList<RuleImage::HostSlot> keys(keyCapacity, RuleImage::HostSlot{0, 0, -1, 0, 0});
    for (const HostSlot& draft : hostSlots) {
        if (!draft.check) continue;
        const quint64 hash = hostHash(names.constData() + draft.name, draft.length);
        qsizetype i = qsizetype(hash) & (keyCapacity - 1);
        while (keys.at(i).check)
            i = (i + 1) & (keyCapacity - 1);
        keys[i] = {draft.check, quint32(flat.strings.size()), draft.rules,
                   quint16(draft.length | (draft.pathRules ? RuleImage::HostSlot::PathRules : 0)), draft.simple};
        flat.strings.append(names.constData() + draft.name, draft.length);
    }
    const QList<FlatRule> keyed = flat.rules(hostRules);

    QList<quint32> firstOf(buckets.size());
    QList<Head> heads;
    QList<FlatRule> bucketRules;
    for (qsizetype b = 0; b < buckets.size(); ++b) {
        firstOf[b] = quint32(bucketRules.size());
        for (const Rule& r : buckets.at(b)) {
            const quint32 rank = r.priority >= 0 && r.priority < 255 ? quint32(r.priority) : 255;
            const FlatRule rule = flat.rule(r);
            heads.append({(r.types & kAllTypes) | rank << 16 | (r.allow ? Head::AllowBit : 0), r.token2,
                          r.host.isEmpty() ? 0 : hostHashOf(hostHash64(r.host)), rule.pattern});
            bucketRules.append(rule);
        }
    }
    QList<RuleImage::TokenSlot> tokens(tokenSlots.size());
    for (qsizetype i = 0; i < tokenSlots.size(); ++i) {
        const TokenSlot& slot = tokenSlots.at(i);
        if (slot.token) tokens[i] = {slot.token, firstOf.at(slot.bucket), quint32(slot.count)};
    }
    const QList<FlatRule> plain = flat.rules(untokened);
    const QList<FlatRule> prefixed = flat.rules(prefixRules);
    const QList<FlatRule> bySite = flat.rules(siteRules);

    qsizetype capacity = 0;
    if (!siteIndex.isEmpty()) {
        capacity = 16;
        while (capacity < siteIndex.size() * 2)
            capacity *= 2;
    }
    QList<SiteSlot> siteSlots(capacity, SiteSlot{0, 0, 0});
    QList<quint32> siteRefs;
    for (auto it = siteIndex.constBegin(); it != siteIndex.constEnd(); ++it) {
        const quint64 hash = it.key() ? it.key() : 1;
        qsizetype i = qsizetype(hash) & (capacity - 1);
        while (siteSlots.at(i).hash)
            i = (i + 1) & (capacity - 1);
        siteSlots[i] = {hash, quint32(siteRefs.size()), quint32(it->size())};
        for (qint32 index : *it)
            siteRefs.append(quint32(index));
    }

    Writer writer;
    writer.put(Strings, flat.strings.constData(), flat.strings.size());
    writer.put(HostSlots, keys.constData(), keys.size());
    writer.put(Bloom, bloom.constData(), bloom.size());
    writer.put(HostRules, keyed.constData(), keyed.size());
    writer.put(SiteRefs, flat.siteRefs.constData(), flat.siteRefs.size());
    writer.put(TokenSlots, tokens.constData(), tokens.size());
    writer.put(Heads, heads.constData(), heads.size());
    writer.put(BucketRules, bucketRules.constData(), bucketRules.size());
    writer.put(TokenBits, tokenBits.constData(), tokenBits.size());
    writer.put(Untokened, plain.constData(), plain.size());
    writer.put(Prefixes, prefixes.constData(), prefixes.size());
    writer.put(PrefixRules, prefixed.constData(), prefixed.size());
    writer.put(SiteRules, bySite.constData(), bySite.size());
    writer.put(SiteSlots, siteSlots.constData(), siteSlots.size());
    writer.put(SiteRuleRefs, siteRefs.constData(), siteRefs.size());
    Header header = {};
    header.sourceSize = sourceBytes;
    header.simpleHosts = simpleHosts;
    header.hostRules = hostRuleCount;
    header.patternRules = patternRuleCount;
    header.tokenRules = tokenRules;
    std::memcpy(header.siteBits, siteBits, sizeof siteBits);
    return writer.finish(header);
}

const RuleImage::Tables& BlockList::tables() const
{
    if (stale) {
        stale = false;
        // QByteArray's data is 16-byte aligned on the heap, as the tables need.
        image = freeze();
        if (!RuleImage::attach(image.constData(), image.size(), frozen))
            qWarning("The block list's own tables do not read back; the list is left empty");
    }
    return frozen;
}

QByteArrayView BlockList::text(quint32 offset, quint32 length) const
{
    return QByteArrayView(frozen.strings.data + offset, length);
}

const RuleImage::HostSlot* BlockList::findHost(const RuleImage::Tables& t, const char* name, qsizetype length,
                                               quint64 hash) const
{
    using RuleImage::HostSlot;
    const quint32 check = checkOf(hash);
    const quint64 mask = t.hostSlots.size - 1;
    // Bounded by the table's size: a damaged file may have no free slot.
    quint64 i = hash & mask;
    for (quint64 probes = 0; probes < t.hostSlots.size && t.hostSlots[i].check; ++probes, i = (i + 1) & mask) {
        const HostSlot& slot = t.hostSlots[i];
        if (slot.check != check) continue;
        // The key's last rule is read next: its wait overlaps the name's.
        if (slot.rules >= 0 && quint64(slot.rules) < t.hostRules.size) __builtin_prefetch(&t.hostRules[slot.rules]);
        if ((slot.length & ~HostSlot::PathRules) == length && slot.name <= t.strings.size &&
            quint64(length) <= t.strings.size - slot.name &&
            std::memcmp(t.strings.data + slot.name, name, size_t(length)) == 0)
            return &slot;
    }
    return nullptr;
}

bool BlockList::fits(const FlatRule& rule) const
{
    const auto inside = [](quint64 offset, quint64 length, quint64 size) {
        return offset <= size && length <= size - offset;
    };
    return inside(rule.pattern, rule.patternLength, frozen.strings.size) &&
           inside(rule.host, rule.hostLength, frozen.strings.size) &&
           inside(rule.sites, quint64(rule.siteCount) + rule.notSiteCount, frozen.siteRefs.size);
}

bool BlockList::blocks(const QString& host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type) const
{
    return blocks(host.toLatin1(), initiator.toLatin1(), typeBit(type));
}

bool BlockList::blocks(const QByteArray& target, const QByteArray& origin, quint32 bit) const
{
    return blocksAddress(QByteArray(), target, origin, bit);
}

bool BlockList::blocksAddress(const QByteArray& url, const QByteArray& host, const QByteArray& initiator,
                              quint32 typeBit) const
{
    HostHash::Levels levels;
    HostHash::levelsOf(host.constData(), host.size(), levels);
    // The host's table memory arrives while the address is lowered and split into tokens
    // (the request filter asks for it itself, before it reads its host lists).
    prefetchHost(levels);
    return blocksAddress(url, host, levels, initiator, typeBit);
}

bool BlockList::blocksAddress(const QByteArray& rawUrl, const QByteArray& target, const HostHash::Levels& hostLevels,
                              const QByteArray& origin, quint32 bit) const
{
    const RuleImage::Tables& t = tables();
    int blockMax = -1;
    int allowMax = -1;
    qint8 crossSite = -1;

    // The address in lower case, on the stack for the usual lengths.
    const bool withAddress = !rawUrl.isEmpty();
    // The 0 after it ends the scans below without a bounds check: no token or host character is 0.
    const qsizetype length = rawUrl.size();
    // Zeros after it up to the next whole 64 bytes and 8 more: the token scan reads whole
    // words of 64 bytes, and a token's hash whole words of 8 from the token's start.
    const qsizetype words = length / 64 + 1;
    QVarLengthArray<char, 512> lowered(words * 64 + 8);
    lowerAscii(rawUrl.constData(), length, lowered.data());
    std::memset(lowered.data() + length, 0, size_t(lowered.size() - length));
    const QByteArrayView url(lowered.constData(), length);
    qsizetype hostStart = 0;
    qsizetype hostEnd = 0;
    if (withAddress) hostSpan(url, hostStart, hostEnd);
    auto patternHolds = [&](const FlatRule& rule) {
        return matchesAddress(rule, (rule.flags & RuleImage::MatchCase) ? QByteArrayView(rawUrl) : url, hostStart,
                              hostEnd);
    };

    // The tokens of the address, each once ("analytics" in ".../analytics.js" is one).
    const bool withPatterns = withAddress && patternRuleCount > 0;
    QVarLengthArray<quint32, 32> tokens;
    QVarLengthArray<quint32, 32> runStarts;
    quint64 runBits = 0;
    quint64 tokenSet[4] = {0, 0, 0, 0};
    const char* const chars = url.data();
    // One bit per byte of the address, set for token characters: tokens are found
    // by their edges, a word at a time, not character by character.
    QVarLengthArray<quint64, 8> tokenMask(withPatterns ? words : 0);
    for (qsizetype w = 0; w < tokenMask.size(); ++w) {
        quint64 bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= quint64(tokenBytes(qFromLittleEndian<quint64>(chars + w * 64 + k * 8))) << (8 * k);
        tokenMask[w] = bits;
    }
    // The 0 after the address ends every token at or before it.
    const qsizetype scanned = withPatterns ? length : 0;
    const bool withPrefixes = t.prefixes.size > 0;
    for (qsizetype from = nextBit(tokenMask.constData(), tokenMask.size(), 0, true), i = 0; from < scanned;
         from = nextBit(tokenMask.constData(), tokenMask.size(), i, true)) {
        i = nextBit(tokenMask.constData(), tokenMask.size(), from, false);
        const quint32 h = tokenHash(chars + from, i - from);
        if (withPrefixes) {
            // 0 for a token shorter than three, which no prefix is.
            const quint32 run = packRun(chars + from, i - from);
            runStarts.append(run);
            runBits |= run ? runBit(run) : 0;
        }
        if (hasToken(tokenSet, h) && std::find(tokens.cbegin(), tokens.cend(), h) != tokens.cend()) continue;
        tokens.append(h);
        markToken(tokenSet, h);
    }

    // The cheap checks first: priority, type, second token, then host, pattern, sites and party.
    // A rule that cannot raise the highest priority of its kind found so far changes nothing.
    auto mayRaise = [&](const FlatRule& rule) {
        return rule.priority > ((rule.flags & RuleImage::Allow) ? allowMax : blockMax);
    };
    // What the head of a rule in a bucket does not tell: host, pattern, sites and party.
    auto tryRule = [&](const FlatRule& rule) {
        if (!fits(rule)) return;
        if (rule.hostLength && !isWithin(target, text(rule.host, rule.hostLength))) return;
        if (patternHolds(rule) && matches(rule, target, origin, bit, crossSite)) apply(rule, blockMax, allowMax);
    };
    auto consider = [&](const FlatRule& rule) {
        if (!mayRaise(rule) || !(rule.types & bit)) return;
        if (rule.token2 && !hasToken(tokenSet, rule.token2)) return;
        tryRule(rule);
    };
    // Whether a token may have a bucket: most tokens of an address have none, which its bit tells.
    // The bit set's size is a power of two: a mask, not a division, on this hot path. A list
    // without buckets has neither table, and its one zero word below answers for every token.
    static constexpr quint64 kNoBits = 0;
    const quint64* const tokenBits = t.tokenSlots.size ? t.tokenBits.data : &kNoBits;
    const quint64 tokenBitMask = t.tokenSlots.size ? t.tokenBits.size * 64 - 1 : 63;
    const auto mayHaveBucket = [tokenBits, tokenBitMask](quint32 token) {
        const quint64 bitIndex = tokenMix(token) & tokenBitMask;
        return (tokenBits[bitIndex / 64] & (1ull << (bitIndex % 64))) != 0;
    };
    const auto slotIndex = [&](quint32 token) { return (tokenMix(token) >> 8) & (t.tokenSlots.size - 1); };
    // The token's bucket, for a token that passed mayHaveBucket.
    const auto probeBucket = [&](quint32 token) -> const RuleImage::TokenSlot* {
        const quint64 mask = t.tokenSlots.size - 1;
        quint64 i = slotIndex(token);
        for (quint64 probes = 0; probes < t.tokenSlots.size && t.tokenSlots[i].token; ++probes, i = (i + 1) & mask)
            if (t.tokenSlots[i].token == token) return &t.tokenSlots[i];
        return nullptr;
    };
    const auto findBucket = [&](quint32 token) { return mayHaveBucket(token) ? probeBucket(token) : nullptr; };
    // The rules that the buckets' heads let through, read once all are asked for.
    QVarLengthArray<quint32, 64> pending; // into BucketRules
    // `hostHash`: the one host the bucket's rules may name, or 0 for any.
    auto scan = [&](const RuleImage::TokenSlot* slot, quint32 hostHash) {
        if (slot->first > t.heads.size || slot->count > t.heads.size - slot->first) return;
        const RuleImage::Head* heads = t.heads.data + slot->first;
        const auto passes = [&](qsizetype k) {
            const RuleImage::Head& head = heads[k];
            // A rule that cannot raise the highest priority of its kind found so far changes nothing.
            const int rank = int((head.types >> 16) & 0xff);
            const int max = (head.types & RuleImage::Head::AllowBit) ? allowMax : blockMax;
            return ((head.types & bit) != 0) & ((head.token2 == 0) | hasToken(tokenSet, head.token2)) &
                   (head.hostHash == hostHash) & ((rank == 255) | (rank > max));
        };
        takePassing(slot->count, passes, [&](qsizetype k) {
            const quint32 index = slot->first + quint32(k);
            // The rule and its pattern at once, not one after the other; a record may span two lines.
            const FlatRule* rule = &t.bucketRules[index];
            __builtin_prefetch(rule);
            __builtin_prefetch(reinterpret_cast<const char*>(rule + 1) - 1);
            __builtin_prefetch(t.strings.data + qMin<quint64>(heads[k].pattern, t.strings.size));
            pending.append(index);
        });
    };

    // The slots of the tokens that may have a bucket, asked for now: they arrive while
    // the host's rules are read.
    QVarLengthArray<quint32, 32> candidates;
    takePassing(
        tokens.size(), [&](qsizetype k) { return mayHaveBucket(tokens[k]); },
        [&](qsizetype k) {
            __builtin_prefetch(&t.tokenSlots[slotIndex(tokens[k])]);
            candidates.append(tokens[k]);
        });

    // The host and each parent domain, hashed in one pass from the end: its own rules,
    // and the address rules filed under it by a token. Each stage asks for the memory
    // of every level before it reads any, so that their cache misses overlap.
    if (t.hostSlots.size) {
        const char* const name = target.constData();
        QVarLengthArray<HostHash::Level, 16> levels;
        for (const HostHash::Level& level : hostLevels) {
            const quint64 bits = bloomBits(level.hash);
            if ((t.bloom[(level.hash >> 24) & (t.bloom.size - 1)] & bits) == bits) levels.append(level);
        }
        for (const HostHash::Level& level : levels) {
            const RuleImage::HostSlot* found = findHost(t, name + level.at, target.size() - level.at, level.hash);
            if (!found) continue;
            if (found->simple & bit) blockMax = qMax(blockMax, 10);
            // Chains point back only; a link that does not ends the walk.
            for (qint32 r = found->rules; r >= 0 && quint64(r) < t.hostRules.size;) {
                const FlatRule& rule = t.hostRules[quint64(r)];
                r = rule.next < r ? rule.next : -1;
                if (!fits(rule)) continue;
                if (rule.patternLength && (!withAddress || !patternHolds(rule))) continue;
                if (matches(rule, target, origin, bit, crossSite)) apply(rule, blockMax, allowMax);
            }
            if (found->length & RuleImage::HostSlot::PathRules) {
                const quint32 hostHash = hostHashOf(level.hash);
                for (quint32 token : tokens)
                    if (const RuleImage::TokenSlot* slot = findBucket(pairToken(token, hostHash))) scan(slot, hostHash);
            }
        }
    }

    if (withPatterns) {
        // The slots asked for above, then every found bucket's heads before any is scanned:
        // each stage's misses overlap.
        QVarLengthArray<const RuleImage::TokenSlot*, 32> found;
        for (quint32 token : candidates) {
            if (const RuleImage::TokenSlot* slot = probeBucket(token)) {
                // Every line of the bucket's heads, up to eight: a scan reads them all. Its
                // first and last line first, which is all of most buckets.
                if (slot->first < t.heads.size) {
                    const quintptr from = quintptr(t.heads.data + slot->first);
                    const quintptr last =
                        quintptr(t.heads.data + qMin<quint64>(slot->first + slot->count, t.heads.size)) - 1;
                    __builtin_prefetch(reinterpret_cast<const void*>(from));
                    __builtin_prefetch(reinterpret_cast<const void*>(last));
                    for (quintptr line = (from & ~quintptr(63)) + 64;
                         line < (last & ~quintptr(63)) && line < from + 7 * 64; line += 64)
                        __builtin_prefetch(reinterpret_cast<const void*>(line));
                }
                found.append(slot);
            }
        }
        for (const RuleImage::TokenSlot* slot : found)
            scan(slot, 0);
        // Their heads passed the type and second-token tests (matches() tests the type again).
        for (quint32 index : pending)
            if (mayRaise(t.bucketRules[index])) tryRule(t.bucketRules[index]);
        for (const FlatRule& rule : t.untokened)
            consider(rule);
        for (quint64 k = 0; k < t.prefixes.size; ++k)
            if ((runBits & runBit(t.prefixes[k])) &&
                std::find(runStarts.cbegin(), runStarts.cend(), t.prefixes[k]) != runStarts.cend())
                consider(t.prefixRules[k]);
        // By the 64-bit hash alone: a rule found by a colliding name still checks its sites.
        if (t.siteSlots.size) {
            const quint64* siteBits = t.header->siteBits;
            const char* const name = origin.constData();
            quint64 h = kHostSeed;
            for (qsizetype i = origin.size() - 1; i >= 0; --i) {
                h = hostStep(h, name[i]);
                if (i > 0 && name[i - 1] != '.') continue;
                quint64 hash = hostFinish(h, origin.size() - i);
                if (!(siteBits[(hash >> 12) & 63] & (1ull << ((hash >> 18) & 63)))) continue;
                if (!hash) hash = 1;
                const quint64 mask = t.siteSlots.size - 1;
                quint64 at = hash & mask;
                for (quint64 probes = 0; probes < t.siteSlots.size && t.siteSlots[at].hash;
                     ++probes, at = (at + 1) & mask) {
                    const RuleImage::SiteSlot& slot = t.siteSlots[at];
                    if (slot.hash != hash) continue;
                    for (quint64 k = slot.first; k < quint64(slot.first) + slot.count && k < t.siteRuleRefs.size; ++k)
                        if (t.siteRuleRefs[k] < t.siteRules.size) consider(t.siteRules[t.siteRuleRefs[k]]);
                    break;
                }
            }
        }
    }
    return blockMax > allowMax;
}

void BlockList::prefetchHost(const HostHash::Levels& levels) const
{
    const RuleImage::Tables& t = tables();
    if (!t.hostSlots.size) return;
    // A level's bloom word and slot together: one wait, not one after the other.
    for (const HostHash::Level& level : levels) {
        __builtin_prefetch(&t.bloom[(level.hash >> 24) & (t.bloom.size - 1)]);
        __builtin_prefetch(&t.hostSlots[level.hash & (t.hostSlots.size - 1)]);
    }
}

bool BlockList::matches(const FlatRule& rule, const QByteArray& host, const QByteArray& initiator, quint32 typeBit,
                        qint8& crossSite) const
{
    if (!(rule.types & typeBit)) return false;
    const auto withinAny = [&](quint32 first, quint32 count) {
        for (quint32 k = first; k < first + count; ++k) {
            const RuleImage::SiteRef& site = frozen.siteRefs[k];
            // Checked here, like every offset the tables hold (see fits()).
            if (site.offset > frozen.strings.size || site.length > frozen.strings.size - site.offset) continue;
            if (isWithin(initiator, text(site.offset, site.length))) return true;
        }
        return false;
    };
    if (rule.siteCount && (initiator.isEmpty() || !withinAny(rule.sites, rule.siteCount))) return false;
    if (rule.notSiteCount && !initiator.isEmpty() && withinAny(rule.sites + rule.siteCount, rule.notSiteCount))
        return false;
    const bool thirdParty = rule.flags & RuleImage::ThirdParty;
    if (!thirdParty && !(rule.flags & RuleImage::FirstParty)) return true;
    // Worked out once a request, by the first rule that asks.
    if (crossSite < 0) crossSite = !initiator.isEmpty() && siteSpan(initiator) != siteSpan(host);
    return thirdParty == bool(crossSite);
}

bool BlockList::matchesAddress(const FlatRule& rule, QByteArrayView url, qsizetype hostStart, qsizetype hostEnd) const
{
    const QByteArrayView pattern = text(rule.pattern, rule.patternLength);
    PatternShape shape;
    if (rule.flags & RuleImage::LongPattern) {
        shape = shapeOf(pattern);
    } else {
        shape = {rule.literal,     rule.runAt,  rule.runLength, (rule.flags & RuleImage::Wildcard) != 0,
                 rule.literalRare, rule.runRare};
    }
    // A damaged file may say otherwise; the shape must lie inside the pattern.
    shape.literal = qMin(shape.literal, pattern.size());
    if (shape.runAt + shape.runLength > pattern.size()) shape.runLength = 0;
    if (shape.literalRare >= qMax<qsizetype>(shape.literal, 1)) shape.literalRare = 0;
    if (shape.runRare >= qMax<qsizetype>(shape.runLength, 1)) shape.runRare = 0;
    const qsizetype literal = shape.literal;
    // Every matching address holds the longest run of literal text, and most addresses a rule
    // is tried on lack it: one search turns them away before wildcards are tried position by position.
    const bool anchored = rule.anchors & (AfterHost | StartAnchor | HostAnchor);
    if (shape.runLength > 0 && (shape.wildcard || (!anchored && shape.runAt > 0)) &&
        find(url, 0, pattern.sliced(shape.runAt, shape.runLength), shape.runRare) < 0)
        return false;
    const bool atEnd = rule.anchors & EndAnchor;
    if (rule.anchors & AfterHost) return globAt(url, hostEnd, pattern, atEnd);
    if (rule.anchors & StartAnchor) return globAt(url, 0, pattern, atEnd);
    if (rule.anchors & HostAnchor) {
        // At the start of the host or right after any of its dots.
        for (qsizetype at = hostStart; at < hostEnd; ++at) {
            if ((at == hostStart || url[at - 1] == '.') && globAt(url, at, pattern, atEnd)) return true;
        }
        return false;
    }
    if (pattern.isEmpty()) return true;
    const bool atTokenStart = !(rule.anchors & AnyStart) && startsWithRun(pattern);
    // Candidate starts are where the literal text before the first "*" or "^" occurs.
    if (literal == 0) {
        for (qsizetype at = 0; at <= url.size(); ++at)
            if (globAt(url, at, pattern, atEnd)) return true;
        return false;
    }
    const QByteArrayView start = pattern.first(literal);
    for (qsizetype at = find(url, 0, start, shape.literalRare); at >= 0;
         at = find(url, at + 1, start, shape.literalRare)) {
        if (atTokenStart && at > 0 && isTokenChar(toLowerAscii(url[at - 1]))) continue;
        if (globAt(url, at, pattern, atEnd)) return true;
    }
    return false;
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
