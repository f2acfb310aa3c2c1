/*
 * Locates the source tree and the build from compile-time paths, and offers small process and
 * socket helpers for tests.
 */
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestEnv {

QString sourceDir()
{
    return QStringLiteral(VESK_SOURCE_DIR);
}

QString buildDir()
{
    return QStringLiteral(VESK_BUILD_DIR);
}

QString browserExecutable()
{
    return buildDir() + QStringLiteral("/vesk-browser");
}

QString artifactsDir()
{
    QString dir = qEnvironmentVariable("VESK_ARTIFACTS");
    // VESK_ARTIFACTS chooses the folder; without it, an artifacts folder inside the build is used.
    if (dir.isEmpty()) dir = buildDir() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    return dir;
}

quint16 reserveFreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    quint16 port = 0;
    // Binding to port 0 lets the system pick a port, which getsockname reads back. The socket is
    // then closed, so another process may take the port before the caller binds it. Any failure
    // gives 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

QByteArray runSelf(const QProcessEnvironment& env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QByteArray();
    const QByteArray out = child.readAllStandardOutput();
    // An empty output is returned as a non-null array, so success is told apart from failure by
    // isNull(), not by isEmpty().
    return out.isNull() ? QByteArray("") : out;
}

QStringList programSources()
{
    const QString root = sourceDir();
    QStringList found;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString relative = files.next().mid(root.size() + 1);
        // Skips tests/, any top-level name starting with "build", and any hidden file or folder at
        // any depth.
        if (relative.startsWith(QLatin1String("tests/")) || relative.startsWith(QLatin1String("build")) ||
            relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/.")))
            continue;
        found << relative;
    }
    return found;
}

} // namespace TestEnv
