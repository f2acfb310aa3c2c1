#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The read-only client of Tor's control socket: where the socket lives, how
// Tor is told to open it, and the circuit that carries a tab's traffic.
namespace TorControl {

// Tor data folder + "/control.sock" and "/control_auth_cookie"; naming them
// creates the data folder if it is missing.
QString socketPath();
QString cookiePath();
// The control-port arguments for tor, or an empty list when the socket path
// cannot be used (too long for a Unix socket address, or holding a space).
QStringList torArguments();

struct Hop
{
    QString fingerprint; // 40 upper-case hex digits
    QString nickname;
    QString address; // dotted IPv4, or empty
    QString country; // two upper-case letters, or empty
};

enum class Failure { None, NoSocket, NotVerified, Auth, Other, NoCircuit };
enum class Pick { None, Stream, ExitMatch, Newest };

struct Circuit
{
    bool known = false;
    QString error;
    Failure failure = Failure::None;
    Pick pick = Pick::None;
    QString id;
    QString target;
    QList<Hop> hops;
    QList<QList<Hop>> legs;
    qint64 torPid = 0;
    QDateTime at;
};

using CircuitCallback = std::function<void(const Circuit&)>;

// Asks the running verified Tor which circuit carries traffic to tabHost (or
// whose exit has checkIp, or the newest). Returns at once; the callback runs
// once from the event loop, within 8 s, unless the context is destroyed first
// (or is null), in which case nothing is delivered. The session frees itself.
void queryCircuit(QObject* context, const QString& tabHost, const QString& checkIp, CircuitCallback callback);

} // namespace TorControl
