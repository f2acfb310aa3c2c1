#include "browser/urlinterceptor.h"

#include "browser/blocklist.h"
#include "browser/extensionscheme.h"
#include "browser/localnames.h"
#include "browser/networkreach.h"
#include "browser/profileflags.h"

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
    // An extension's own files: its scheme handler decides who gets them.
    if (info.requestUrl().scheme() == QLatin1String(ExtensionScheme::kName)) return;
    QString initiator = info.initiator().host(QUrl::FullyEncoded);
    if (initiator.isEmpty()) initiator = info.firstPartyUrl().host(QUrl::FullyEncoded);
    const QUrl& url = info.requestUrl();
    const QString host = url.host(QUrl::FullyEncoded);
    if (shouldBlock(host, initiator, info.resourceType(), url.toEncoded(QUrl::RemoveFragment)) ||
        reachesIntoPrivateNetwork(host, info))
        info.block(true);
}

bool UrlInterceptor::reachesIntoPrivateNetwork(const QString& host, const QWebEngineUrlRequestInfo& info)
{
    // The page asking: its origin, else (an opaque origin, as in a sandboxed
    // frame) the page in the main frame.
    const QUrl page = info.initiator().isEmpty() ? info.firstPartyUrl() : info.initiator();
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    return NetworkReach::blocksPrivate(normalizeHost(host), page, mainFrame, info.requestMethod(),
                                       LocalNames::system());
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
    return NetworkReach::ofHost(host, LocalNames::system()) == NetworkReach::Reach::Local;
}
