#pragma once

#include "browser/hostkey.h"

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
    // Whether a request would carry a web page into the local network (see
    // NetworkReach::blocksPrivate); `host` as the engine reports it.
    static bool reachesIntoPrivateNetwork(const QString& host, const QWebEngineUrlRequestInfo& info);

    // Lower case, one trailing dot removed, international names in their ASCII form.
    static QString normalizeHost(const QString& host);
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
    HostSet builtinHosts;
    HostSet extraHosts;
    HostSet allowHosts;
};
