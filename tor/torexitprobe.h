#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QObject;

// What the Tor Project's exit-check service saw of one request sent through
// Tor, with the exit relay's public details from Onionoo when it is an exit.
struct TorExitInfo
{
    bool answered = false; // the exit check completed without a network error
    bool isTor = false;
    QString ip;
    QString nickname;
    QString country; // a country name
    QString asName;  // the network operator
    QString error;   // the exit check's network error when not answered
    QDateTime at;    // when the exit check's reply arrived
};

// A network access manager whose every request goes to the SOCKS5 proxy on
// 127.0.0.1:port, host names included, so no DNS query leaves this process.
QNetworkAccessManager* makeTorNetwork(QObject* parent, quint16 port);

// Asks the exit-check service through `manager`, then Onionoo for the exit's
// details. Returns at once; the callback runs exactly once, unless the manager
// is destroyed first.
void probeTorExit(QNetworkAccessManager* manager, const std::function<void(const TorExitInfo&)>& callback);

namespace TorExitProbe {

// The exit-check service's own page, as a user opens it.
QUrl checkPage();
// Tests point the probe at local stand-ins for the two services; empty URLs
// restore the real ones.
void setServiceRootsForTests(const QUrl& exitCheck, const QUrl& onionoo);

} // namespace TorExitProbe
