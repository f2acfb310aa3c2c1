#pragma once

#include "browser/hosttable.h"

#include <QLatin1String>
#include <QString>
#include <QWebEngineUrlRequestInterceptor>

class BlockList;
struct ProfileFlags;

// Sees every request of every page before it leaves the browser. Local,
// link-local and multicast targets are always refused, and so is a web page's
// way into the local network (frames, sub-resources, posted forms); with the filter on,
// the allow list, the host lists and the rule list decide the rest.
class UrlInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit UrlInterceptor(const ProfileFlags* flags, QObject* parent = nullptr);
    ~UrlInterceptor() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Whether the host or one of its parent domains is on the built-in or the extra list.
    bool isFiltered(const QString& host) const;
    // The whole decision for one request, hosts as the engine reports them: true blocks.
    // With the encoded address, the rule list's address patterns take part too.
    bool shouldBlock(const QString& host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type,
                     const QByteArray& url = QByteArray()) const;
    // The same for the address as the engine gives it, host and encoded address
    // taken from it as url.host(QUrl::FullyEncoded) and url.toEncoded(QUrl::RemoveFragment) give them.
    bool shouldBlock(const QUrl& url, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type) const;
    // Whether a request would carry a web page into the local network (see
    // NetworkReach::blocksPrivate); `host` as the engine reports it.
    static bool reachesIntoPrivateNetwork(const QString& host, const QWebEngineUrlRequestInfo& info);

    // Lower case, one trailing dot removed, international names in their ASCII form.
    static QString normalizeHost(const QString& host);
    // The host inside an address as QUrl::toEncoded() writes it, without the
    // brackets of an IPv6 address: what QUrl::host(QUrl::FullyEncoded) gives.
    static QByteArrayView hostInAddress(QByteArrayView address);
    // One host per line, normalised; blank lines and lines starting with "#" are skipped.
    static HostSet hostSet(const QString& text);
    // The machine itself (its names from /etc/hosts included) and addresses no
    // web page has any business reaching.
    static bool isLocalTarget(const QString& host);

    // The rule list in use. A pending process-wide list is taken (waiting for
    // its load) on the first request that reaches the rules.
    const BlockList* ruleList() const;
    void setRuleList(const BlockList* list)
    {
        ubol = list;
        ubolPending = false;
    }
    // The process-wide list, taken when first needed, or no list at all.
    void useProcessRuleList(bool use)
    {
        ubol = nullptr;
        ubolPending = use;
    }

    const ProfileFlags* profileFlags = nullptr;
    mutable const BlockList* ubol = nullptr;
    // Set instead of `ubol` while the process-wide list may still be loading.
    mutable bool ubolPending = false;

    // The host lists, as hostSet() reads them: built in, the user's own
    // additions, and the user's allowed hosts (which beat both and the rules).
    void setBuiltinHosts(const HostSet& hosts) { setHosts(BuiltinBit, hosts); }
    // The same from the list's text (one name a line, "#" comments), read as
    // hostSet() reads it but straight into the table: the built-in list holds
    // thousands of names and is read before the first window shows.
    void setBuiltinHostsText(QByteArrayView text);
    void setExtraHosts(const HostSet& hosts) { setHosts(ExtraBit, hosts); }
    void setAllowHosts(const HostSet& hosts) { setHosts(AllowBit, hosts); }
    HostSet builtinHosts() const { return hosts.names(BuiltinBit); }
    HostSet extraHosts() const { return hosts.names(ExtraBit); }
    HostSet allowHosts() const { return hosts.names(AllowBit); }

private:
    enum : quint8 { AllowBit = 1, BuiltinBit = 2, ExtraBit = 4 };

    void setHosts(quint8 bit, const HostSet& names);
    // The decision for a host already normalised.
    bool decide(QLatin1String host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type,
                const QByteArray& url) const;
    // Its part after the local check, with the filter on: the lists, then the rules.
    bool filterBlocks(QLatin1String host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type,
                      const QByteArray& url) const;
    static bool reachesIntoPrivateNetwork(QLatin1String host, const QWebEngineUrlRequestInfo& info);
    static bool blocksPrivate(const QString& host, const QWebEngineUrlRequestInfo& info);

    // The three lists in one table, so that one pass over a host's parent domains asks all of them.
    HostTable hosts;
};
