#include "browser/urlinterceptor.h"

#include "browser/asciilanes.h"
#include "browser/blocklist.h"
#include "browser/extensionscheme.h"
#include "browser/localnames.h"
#include "browser/networkreach.h"
#include "browser/profileflags.h"

#include <QUrl>
#include <QVarLengthArray>

#include <cstring>
#include <type_traits>

namespace {

// Room for every real host name without touching the heap.
using HostBuffer = QVarLengthArray<char, 256>;

// Eight bytes holding 8 / sizeof(Char) characters: false if any is beyond ASCII,
// else written to `to` in lower case (little-endian order).
template <typename Char> bool lowerAsciiWord(quint64 word, char* to)
{
    if (!AsciiLanes::allAscii<Char>(word)) return false;
    word = AsciiLanes::lower<Char>(word);
    if constexpr (sizeof(Char) == 1) {
        std::memcpy(to, &word, 8);
    } else {
        // The low byte of each 16-bit lane, packed into four bytes.
        word = (word & 0x000000ff000000ffull) | ((word >> 8) & 0x0000ff000000ff00ull);
        const quint32 packed = quint32((word & 0xffff) | ((word >> 16) & 0xffff0000));
        std::memcpy(to, &packed, 4);
    }
    return true;
}

// normalizeHost() for the usual host, already ASCII: lower case, one trailing
// dot removed, written to `out` without an allocation. False (and `out` left
// unfinished) for anything that is not ASCII, which needs the full conversion.
template <typename Char> bool lowerAsciiHost(const Char* text, qsizetype size, HostBuffer& out)
{
    out.resize(size);
    char* to = out.data();
    qsizetype i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Several characters a word while they are ASCII (see lowerAsciiWord); the rest one by one.
    constexpr qsizetype step = 8 / sizeof(Char);
    for (; i + step <= size; i += step) {
        quint64 word;
        std::memcpy(&word, text + i, 8);
        if (!lowerAsciiWord<Char>(word, to + i)) break;
    }
    // The rest as the last whole word of the name, over characters already done:
    // the loop below would miss a branch at its end on most names.
    if (i < size && size >= step && i == (size - size % step)) {
        quint64 word;
        std::memcpy(&word, text + size - step, 8);
        if (lowerAsciiWord<Char>(word, to + size - step)) i = size;
    }
#endif
    for (; i < size; ++i) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(text[i]);
        if (c >= 0x80) return false;
        to[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : char(c);
    }
    if (size > 0 && to[size - 1] == '.') out.resize(size - 1);
    return true;
}

bool lowerAsciiHost(const QString& host, HostBuffer& out)
{
    return lowerAsciiHost(host.utf16(), host.size(), out);
}

QLatin1String latin1(const HostBuffer& host)
{
    return QLatin1String(host.constData(), host.size());
}

// A view as the QByteArray the rule list takes; it must not outlive `host`.
QByteArray rawBytes(QLatin1String host)
{
    return QByteArray::fromRawData(host.data(), host.size());
}

// Each name of a host list's text (one a line, "#" comments), as normalizeHost() has it:
// ASCII names without a QString on the way, the rest through it.
template <typename Take> void readHostLines(QByteArrayView text, Take take)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    HostBuffer ascii;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0) end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        while (!line.isEmpty() && isSpace(line.front()))
            line = line.sliced(1);
        while (!line.isEmpty() && isSpace(line.back()))
            line.chop(1);
        if (line.isEmpty() || line.front() == '#') continue;
        if (lowerAsciiHost(line.data(), line.size(), ascii)) {
            if (!ascii.isEmpty()) take(QByteArrayView(ascii.constData(), ascii.size()));
            continue;
        }
        // Beyond ASCII, spaces such as U+00A0 around the name count too.
        const QString entry = QString::fromUtf8(line).trimmed();
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('#'))) continue;
        if (const QByteArray name = UrlInterceptor::normalizeHost(entry).toLatin1(); !name.isEmpty()) take(name);
    }
}

bool isAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

} // namespace

UrlInterceptor::UrlInterceptor(const ProfileFlags* flags, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), profileFlags(flags)
{
}

UrlInterceptor::~UrlInterceptor() = default;

void UrlInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl& url = info.requestUrl();
    // An extension's own files: its scheme handler decides who gets them.
    if (url.scheme() == QLatin1String(ExtensionScheme::kName)) return;
    QString initiator = info.initiator().host(QUrl::FullyEncoded);
    if (initiator.isEmpty()) initiator = info.firstPartyUrl().host(QUrl::FullyEncoded);
    // The host is read from the encoded address, which the rules need anyway:
    // QUrl::host() would add half the cost of toEncoded() again.
    const QByteArray address = url.toEncoded(QUrl::RemoveFragment);
    HostBuffer host;
    const QByteArrayView span = hostInAddress(address);
    bool blocked;
    if (!address.isEmpty() && lowerAsciiHost(span.data(), span.size(), host)) {
        blocked = decide(latin1(host), initiator, info.resourceType(), address) ||
                  reachesIntoPrivateNetwork(latin1(host), info);
    } else {
        const QString rawHost = url.host(QUrl::FullyEncoded);
        blocked =
            shouldBlock(rawHost, initiator, info.resourceType(), address) || reachesIntoPrivateNetwork(rawHost, info);
    }
    if (blocked) info.block(true);
}

bool UrlInterceptor::reachesIntoPrivateNetwork(const QString& host, const QWebEngineUrlRequestInfo& info)
{
    return blocksPrivate(normalizeHost(host), info);
}

bool UrlInterceptor::reachesIntoPrivateNetwork(QLatin1String host, const QWebEngineUrlRequestInfo& info)
{
    // Most hosts are public: answered without building anything.
    if (NetworkReach::ofHost(host, LocalNames::system()) != NetworkReach::Reach::Private) return false;
    return blocksPrivate(QString(host), info);
}

bool UrlInterceptor::blocksPrivate(const QString& host, const QWebEngineUrlRequestInfo& info)
{
    // The page asking: its origin, else (an opaque origin, as in a sandboxed
    // frame) the page in the main frame.
    const QUrl page = info.initiator().isEmpty() ? info.firstPartyUrl() : info.initiator();
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    return NetworkReach::blocksPrivate(host, page, mainFrame, info.requestMethod(), LocalNames::system());
}

bool UrlInterceptor::shouldBlock(const QUrl& url, const QString& initiator,
                                 QWebEngineUrlRequestInfo::ResourceType type) const
{
    const QByteArray address = url.toEncoded(QUrl::RemoveFragment);
    HostBuffer host;
    const QByteArrayView span = hostInAddress(address);
    if (!address.isEmpty() && lowerAsciiHost(span.data(), span.size(), host))
        return decide(latin1(host), initiator, type, address);
    return shouldBlock(url.host(QUrl::FullyEncoded), initiator, type, address);
}

bool UrlInterceptor::shouldBlock(const QString& rawHost, const QString& rawInitiator,
                                 QWebEngineUrlRequestInfo::ResourceType type, const QByteArray& url) const
{
    // The initiator and the address are read only after the host lists; their memory is
    // asked for now, so that its wait overlaps the host's instead of following it.
    __builtin_prefetch(rawInitiator.constData());
    __builtin_prefetch(url.constData());
    HostBuffer ascii;
    if (lowerAsciiHost(rawHost, ascii)) return decide(latin1(ascii), rawInitiator, type, url);

    // International names (and anything else beyond ASCII) take the full conversion.
    const QString host = normalizeHost(rawHost);
    if (host.isEmpty()) return false;
    if (isLocalTarget(host)) return true;
    if (!profileFlags || !profileFlags->filterOn) return false;
    // Normalised hosts are ASCII: Latin-1 loses nothing.
    const QByteArray target = host.toLatin1();
    return filterBlocks(QLatin1String(target), rawInitiator, type, url);
}

bool UrlInterceptor::decide(QLatin1String host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type,
                            const QByteArray& url) const
{
    // data:, blob:, file: and qrc: addresses have no host and reach no network.
    if (host.isEmpty()) return false;
    if (NetworkReach::isLocal(host, LocalNames::system())) return true;
    if (!profileFlags || !profileFlags->filterOn) return false;
    return filterBlocks(host, initiator, type, url);
}

bool UrlInterceptor::filterBlocks(QLatin1String host, const QString& rawInitiator,
                                  QWebEngineUrlRequestInfo::ResourceType type, const QByteArray& url) const
{
    // The host is hashed once, for the host lists and the rule list alike.
    HostHash::Levels levels;
    HostHash::levelsOf(host.data(), host.size(), levels);
    // The rule list's memory for the host is asked for before the host lists are read
    // (once the list is there: a request the host lists decide never waits for it).
    if (!ubolPending && ubol) ubol->prefetchHost(levels);
    const quint8 listed = hosts.bitsOfLevels(QByteArrayView(host.data(), host.size()), levels);
    if (listed & AllowBit) return false;
    if (listed & (BuiltinBit | ExtraBit)) return true;
    const BlockList* rules = ruleList();
    if (!rules) return false;
    HostBuffer asciiInitiator;
    const QByteArray initiator = lowerAsciiHost(rawInitiator, asciiInitiator) ? rawBytes(latin1(asciiInitiator))
                                                                              : normalizeHost(rawInitiator).toLatin1();
    return rules->blocksAddress(url, rawBytes(host), levels, initiator, BlockList::typeBit(type));
}

const BlockList* UrlInterceptor::ruleList() const
{
    if (ubolPending) {
        ubol = BlockList::ubol();
        ubolPending = false;
    }
    return ubol;
}

bool UrlInterceptor::isFiltered(const QString& host) const
{
    const QByteArray target = normalizeHost(host).toLatin1();
    return hosts.bitsOfHostOrParent(target) & (BuiltinBit | ExtraBit);
}

void UrlInterceptor::setHosts(quint8 bit, const HostSet& names)
{
    hosts.removeBits(bit);
    hosts.reserve(hosts.size() + names.size());
    for (const HostKey& key : names)
        hosts.add(key.name, bit);
}

void UrlInterceptor::setBuiltinHostsText(QByteArrayView text)
{
    hosts.removeBits(BuiltinBit);
    hosts.reserve(hosts.size() + text.count('\n') + 1);
    readHostLines(text, [this](QByteArrayView name) { hosts.add(name, BuiltinBit); });
}

QByteArrayView UrlInterceptor::hostInAddress(QByteArrayView address)
{
    // "scheme:" and then "//" for an address with an authority ("//" alone in
    // a relative one); blob:, data: and the like have none, and no host.
    qsizetype start = 0;
    if (address.startsWith("//")) {
        start = 2;
    } else {
        qsizetype colon = 0;
        while (colon < address.size() && !QByteArrayView(":/?#").contains(address[colon]))
            ++colon;
        if (colon == address.size() || address[colon] != ':' || !address.sliced(colon + 1).startsWith("//")) return {};
        start = colon + 3;
    }
    qsizetype end = start;
    while (end < address.size() && address[end] != '/' && address[end] != '?' && address[end] != '#')
        ++end;
    QByteArrayView authority = address.sliced(start, end - start);
    // User names and passwords come encoded: an "@" left is the one before the host.
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) authority = authority.sliced(at + 1);
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        return close < 0 ? authority.sliced(1) : authority.sliced(1, close - 1);
    }
    const qsizetype port = authority.indexOf(':');
    return port < 0 ? authority : authority.first(port);
}

QString UrlInterceptor::normalizeHost(const QString& host)
{
    QString result = host.toLower();
    // "localhost." and "ads.example.com." resolve like the names without the dot.
    if (result.endsWith(QLatin1Char('.'))) result.chop(1);
    if (!isAscii(result)) {
        const QByteArray ace = QUrl::toAce(result);
        if (!ace.isEmpty()) result = QString::fromLatin1(ace);
    }
    return result;
}

HostSet UrlInterceptor::hostSet(const QString& text)
{
    HostSet hosts;
    readHostLines(text.toUtf8(), [&hosts](QByteArrayView name) { hosts.insert(HostKey{name.toByteArray()}); });
    return hosts;
}

bool UrlInterceptor::isLocalTarget(const QString& host)
{
    return NetworkReach::ofHost(host, LocalNames::system()) == NetworkReach::Reach::Local;
}
