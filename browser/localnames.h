#pragma once

#include "browser/hosttable.h"
#include "browser/networkreach.h"

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

// The names this machine resolves without asking a DNS server: its own host
// name and the entries of /etc/hosts (Debian's "ip6-localhost", the host name
// on 127.0.1.1, a printer added by hand), each with the reach of its address,
// and the machine's own addresses. Read once, from local files only; a name a
// DNS server maps to a local address is beyond what this can see.
class LocalNames
{
public:
    LocalNames() = default;

    // Lines of the hosts(5) format: an address, then names; "#" starts a comment.
    // `hostName` (the machine's name) and `hostName`.local count as Local.
    static LocalNames parse(const QByteArray& hostsText, const QString& hostName = QString(),
                            const QList<QHostAddress>& ownAddresses = {});

    // This process's list: /etc/hosts, the host name and the addresses of the
    // network interfaces, read on first use.
    static const LocalNames& system();
    // Tests: read `path` in place of /etc/hosts from now on (an empty path goes
    // back to /etc/hosts); the host name and addresses are still the machine's.
    static void useHostsFile(const QString& path);

    // The reach of a known name (lower case, no trailing dot); Public when unknown.
    NetworkReach::Reach reachOfName(const QString& name) const;
    NetworkReach::Reach reachOfName(QLatin1String name) const;
    bool isOwnAddress(const QHostAddress& address) const { return ownAddresses.contains(address); }

private:
    enum : quint8 { LocalBit = 1, PrivateBit = 2 };

    // Every request asks: one flat table, each name with the bits of its reaches.
    HostTable knownNames;
    QSet<QHostAddress> ownAddresses;
};
