#pragma once

#include "browser/hostkey.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QWebEngineUrlRequestInfo>

// The network rules derived from the uBlock Origin Lite lists: which hosts may
// not be contacted, for which resource types, from which sites. One line per
// rule, "[@@]host option option=value ...", in Latin-1.
class BlockList
{
public:
    struct Rule
    {
        quint32 types = 0x7ffe;
        int priority = 10;
        bool allow = false;
        bool thirdParty = false;
        bool firstParty = false;
        QList<QByteArray> sites;
        QList<QByteArray> notSites;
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

    bool load(const QString& path);
    bool parseLine(const QByteArray& line);
    bool blocks(const QString& host, const QString& initiator, QWebEngineUrlRequestInfo::ResourceType type) const;
    // The same with both hosts already in Latin-1 and the type as its bit.
    bool blocks(const QByteArray& host, const QByteArray& initiator, quint32 typeBit) const;

    static bool matches(const Rule& rule, const QByteArray& host, const QByteArray& initiator, quint32 typeBit);
    static QByteArray siteOf(const QByteArray& host);
    static quint32 typeMask(const QByteArray& names);
    static quint32 typeBit(QWebEngineUrlRequestInfo::ResourceType type);

    int simpleCount() const { return simpleHosts.size(); }
    int ruleCount() const { return rules.size(); }

private:
    QHash<HostKey, quint32> simpleHosts;
    QMultiHash<HostKey, Rule> rules;
};
