#include "browser/urlinterceptor.h"

#include "browser/blocklist.h"
#include "browser/profileflags.h"

#include <QHostAddress>
#include <QUrl>

namespace {

// The host itself, then each parent domain ("a.b.c", "b.c", "c"): true when
// any of them is in the set. Views into `host`, no copies.
bool listsHostOrParent(const HostSet& set, const QByteArray& host)
{
    if (set.isEmpty()) return false;
    qsizetype pos = 0;
    for (;;) {
        if (set.contains(HostKey{QByteArray::fromRawData(host.constData() + pos, host.size() - pos)})) return true;
        const qsizetype dot = host.indexOf('.', pos);
        if (dot < 0 || dot + 1 >= host.size()) return false;
        pos = dot + 1;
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
    QString initiator = info.initiator().host(QUrl::FullyEncoded);
    if (initiator.isEmpty()) initiator = info.firstPartyUrl().host(QUrl::FullyEncoded);
    const QUrl& url = info.requestUrl();
    if (shouldBlock(url.host(QUrl::FullyEncoded), initiator, info.resourceType(), url.toEncoded(QUrl::RemoveFragment)))
        info.block(true);
}

bool UrlInterceptor::shouldBlock(const QString& rawHost, const QString& rawInitiator,
                                 QWebEngineUrlRequestInfo::ResourceType type, const QByteArray& url) const
{
    const QString host = normalizeHost(rawHost);
    // data:, blob:, file: and qrc: addresses have no host and reach no network.
    if (host.isEmpty()) return false;
    if (isLocalTarget(host)) return true;
    if (!profileFlags || !profileFlags->filterOn) return false;

    // Normalised hosts are ASCII: Latin-1 loses nothing.
    const QByteArray target = host.toLatin1();
    if (listsHostOrParent(allowHosts, target)) return false;
    if (listsHostOrParent(builtinHosts, target) || listsHostOrParent(extraHosts, target)) return true;
    const BlockList* rules = ruleList();
    return rules && rules->blocksAddress(url, target, normalizeHost(rawInitiator).toLatin1(), BlockList::typeBit(type));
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
    return listsHostOrParent(builtinHosts, target) || listsHostOrParent(extraHosts, target);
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
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('#'))) continue;
        const QString host = normalizeHost(entry);
        if (!host.isEmpty()) hosts.insert(HostKey{host.toLatin1()});
    }
    return hosts;
}

bool UrlInterceptor::isLocalTarget(const QString& host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
    // An address literal ends in a digit (IPv4, as the engine writes it) or has a colon (IPv6);
    // names skip the costly parse.
    if (host.isEmpty() || !(host.back().isDigit() || host.contains(QLatin1Char(':')))) return false;
    QHostAddress address;
    if (!address.setAddress(host)) return false;
    // ::ffff:127.0.0.1 reaches the same service as 127.0.0.1.
    bool mapped = false;
    const quint32 v4 = address.protocol() == QAbstractSocket::IPv6Protocol ? address.toIPv4Address(&mapped) : 0;
    if (mapped) address.setAddress(v4);
    // 0.0.0.0 and :: connect to this machine although they are not loopback addresses.
    const bool unspecified =
        address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6);
    return unspecified || address.isLoopback() || address.isLinkLocal() || address.isMulticast();
}
