#include "tor/torcontrol.h"

#include "tor/torintegrity.h"

#include <QFile>

namespace {

// sun_path holds 108 bytes including the terminating zero.
constexpr int kMaxSocketPathBytes = 107;

} // namespace

namespace TorControl {

namespace {

// Without a runtime folder there is no data folder, and no path under "/"
// stands in for it.
QString inDataDir(const QString& name)
{
    const QString dir = TorIntegrity::dataDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

} // namespace

QString socketPath()
{
    return inDataDir(QStringLiteral("control.sock"));
}

QString cookiePath()
{
    return inDataDir(QStringLiteral("control_auth_cookie"));
}

QStringList torArguments()
{
    const QString socket = socketPath();
    if (socket.isEmpty() || socket.toLocal8Bit().size() > kMaxSocketPathBytes || socket.contains(QLatin1Char(' '))) return {};
    return {QStringLiteral("--ControlPort"),        QStringLiteral("unix:") + socket,
            QStringLiteral("--CookieAuthentication"), QStringLiteral("1"),
            QStringLiteral("--CookieAuthFile"),       cookiePath()};
}

} // namespace TorControl
