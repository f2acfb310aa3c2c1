#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

class LocalNames;
class QHostAddress;
class QUrl;

// How far a request goes: to this machine, into the local network, or out to
// the internet. Web pages may never reach this machine's services, and may
// reach the local network (a router, a printer) only from a page that is
// itself on it.
namespace NetworkReach {

enum class Reach { Public, Private, Local };

// Loopback, link-local, unspecified (0.0.0.0/8, ::) and multicast addresses are
// Local; 10/8, 172.16/12, 192.168/16, 100.64/10, fc00::/7 and fec0::/10 are
// Private. IPv4-mapped IPv6 addresses count as their IPv4 address.
Reach ofAddress(const QHostAddress& address);

// A host as the engine reports it (lower case, ASCII, no brackets around IPv6):
// address literals by their range, this machine's own addresses and the names
// that `names` knows, then "localhost" and its subdomains as Local, and
// single-label names and those under .local, .lan, .internal and .home.arpa as
// Private.
Reach ofHost(const QString& host, const LocalNames& names);
// The same for a host already in Latin-1; names cost no allocation.
Reach ofHost(QLatin1String host, const LocalNames& names);
// Whether ofHost() gives Local, without the further checks for Private.
bool isLocal(QLatin1String host, const LocalNames& names);

// Whether a request from the page `page` (the request's initiator, else its
// first-party address) to `host` must stay inside the browser because it would
// carry a web page into the local network. A main-frame navigation with the
// method GET (typed, a bookmark, a clicked link) still goes there; frames,
// sub-resources and posted forms from a web page do not. Pages on the local
// network and the program's own qrc: and file: pages may reach it. Hosts that
// are not Private are left to the other rules.
bool blocksPrivate(const QString& host, const QUrl& page, bool mainFrame, const QByteArray& method,
                   const LocalNames& names);

} // namespace NetworkReach
