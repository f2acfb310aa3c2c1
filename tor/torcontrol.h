#pragma once

#include <QString>
#include <QStringList>

// The Tor control socket: where it lives and how Tor is told to open it.
namespace TorControl {

// Tor data folder + "/control.sock" and "/control_auth_cookie"; naming them
// creates the data folder if it is missing.
QString socketPath();
QString cookiePath();
// The control-port arguments for tor, or an empty list when the socket path
// cannot be used (too long for a Unix socket address, or holding a space).
QStringList torArguments();

} // namespace TorControl
