#include "browser/networkreach.h"

#include "browser/localnames.h"

#include <QHostAddress>
#include <QUrl>

#include <cstring>

namespace NetworkReach {

namespace {

bool inRange(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == network;
}

Reach ofIPv4(quint32 a)
{
    // 0.0.0.0/8 connects to this machine on Linux; 255.255.255.255 reaches every
    // host of the local link.
    if (inRange(a, 0x00000000, 8) || inRange(a, 0x7f000000, 8) || inRange(a, 0xa9fe0000, 16) ||
        inRange(a, 0xe0000000, 4) || a == 0xffffffff)
        return Reach::Local;
    if (inRange(a, 0x0a000000, 8) || inRange(a, 0xac100000, 12) || inRange(a, 0xc0a80000, 16) ||
        inRange(a, 0x64400000, 10))
        return Reach::Private;
    return Reach::Public;
}

// Latin-1 hosts are compared byte by byte: QLatin1String's contains(), endsWith()
// and == go through Qt's general string search, and the filter asks them of
// every request's host.
bool hasChar(QLatin1String host, char c)
{
    return !host.isEmpty() && std::memchr(host.data(), c, size_t(host.size()));
}

bool hasChar(const QString& host, char c)
{
    return host.contains(QLatin1Char(c));
}

bool hasSuffix(QLatin1String host, QLatin1String suffix)
{
    return host.size() >= suffix.size() &&
           std::memcmp(host.data() + (host.size() - suffix.size()), suffix.data(), size_t(suffix.size())) == 0;
}

bool hasSuffix(const QString& host, QLatin1String suffix)
{
    return host.endsWith(suffix);
}

template <typename Host> bool is(const Host& host, QLatin1String name)
{
    return host.size() == name.size() && hasSuffix(host, name);
}

// Each host check is written once for QString and QLatin1String hosts.
template <typename Host> bool isLanName(const Host& host)
{
    if (!hasChar(host, '.')) return true;
    for (const char* suffix : {".local", ".lan", ".internal", ".home.arpa"})
        if (hasSuffix(host, QLatin1String(suffix))) return true;
    return is(host, QLatin1String("home.arpa"));
}

template <typename Host> bool looksLikeAddress(const Host& host)
{
    return !host.isEmpty() && (QChar(host.back()).isDigit() || hasChar(host, ':'));
}

// `localOnly`: stop once the host is known not to be Local (answering Public).
template <typename Host> Reach reachOf(const Host& host, const LocalNames& names, bool localOnly)
{
    if (host.isEmpty()) return Reach::Public;
    // Names skip the costly parse: an address literal ends in a digit (IPv4, as
    // the engine writes it) or has a colon (IPv6).
    if (looksLikeAddress(host)) {
        QHostAddress address;
        if (address.setAddress(QString(host))) {
            if (names.isOwnAddress(address)) return Reach::Local;
            return ofAddress(address);
        }
    }
    const Reach known = names.reachOfName(host);
    if (known == Reach::Local) return Reach::Local;
    if (is(host, QLatin1String("localhost")) || hasSuffix(host, QLatin1String(".localhost"))) return Reach::Local;
    if (localOnly) return Reach::Public;
    if (known == Reach::Private || isLanName(host)) return Reach::Private;
    return Reach::Public;
}

} // namespace

Reach ofAddress(const QHostAddress& address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return ofIPv4(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return Reach::Public;
    // ::ffff:127.0.0.1 reaches the same service as 127.0.0.1.
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) return ofIPv4(v4);
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() ||
        address == QHostAddress(QHostAddress::AnyIPv6))
        return Reach::Local;
    if (address.isUniqueLocalUnicast() || address.isSiteLocal()) return Reach::Private;
    return Reach::Public;
}

Reach ofHost(const QString& host, const LocalNames& names)
{
    return reachOf(host, names, false);
}

Reach ofHost(QLatin1String host, const LocalNames& names)
{
    return reachOf(host, names, false);
}

bool isLocal(QLatin1String host, const LocalNames& names)
{
    return reachOf(host, names, true) == Reach::Local;
}

bool blocksPrivate(const QString& host, const QUrl& pageUrl, bool mainFrame, const QByteArray& method,
                   const LocalNames& names)
{
    if (ofHost(host, names) != Reach::Private) return false;

    // A blob: document belongs to the site inside its address.
    const QUrl page = pageUrl.scheme() == QLatin1String("blob") ? QUrl(pageUrl.path()) : pageUrl;
    const QString scheme = page.scheme();
    if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file")) return false;
    bool pageInside = false;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QString pageHost = page.host(QUrl::FullyEncoded).toLower();
        if (pageHost.endsWith(QLatin1Char('.'))) pageHost.chop(1);
        pageInside = ofHost(pageHost, names) != Reach::Public;
    }
    if (pageInside) return false;
    // The user's own way into the router's page: typed, a bookmark, a link.
    // A web page posting a form to it is not.
    if (mainFrame) return !page.isEmpty() && method != "GET" && method != "HEAD";
    return true;
}

} // namespace NetworkReach
