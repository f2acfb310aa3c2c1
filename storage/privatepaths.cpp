#include "storage/privatepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of this user's, mode 0700, that is not a link: the only kind of
// folder in a shared parent that may hold our sockets and cookies.
bool isOwnPrivateFolder(const QString& path)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Creates the folder if it is missing and accepts it only when it is our own
// folder and not a link; then narrows it to 0700.
bool claimPrivateFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    if (!isOwnPrivateFolder(path)) return false;
    return ::chmod(p.constData(), 0700) == 0;
}

} // namespace

namespace PrivatePaths {

QString dataDir()
{
    QSettings plain(settingsFormat(), QSettings::UserScope, QStringLiteral("Vesk"), QStringLiteral("VeskBrowser"));
    return QFileInfo(plain.fileName()).absolutePath() + QStringLiteral("/VeskBrowser");
}

QString runtimeDir()
{
    // Tor's data, control socket and cookie live here: a planted link or a
    // folder of another user is refused, never followed or fallen back from.
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!xdg.isEmpty()) {
        const QFileInfo info(xdg);
        if (info.isDir() && info.isWritable()) {
            const QString candidate = xdg + QStringLiteral("/vesk-browser");
            return claimPrivateFolder(candidate) ? candidate : QString();
        }
    }
    // Without a session runtime folder, fall back to one folder per user so that
    // every process of this user (an Onionize window, the console reports) finds
    // the same control socket.
    const QString fallback = QDir::tempPath() + QStringLiteral("/vesk-browser-%1").arg(::geteuid());
    return claimPrivateFolder(fallback) ? fallback : QString();
}

bool makePrivateDir(const QString& path)
{
    if (path.isEmpty()) return false;
    QDir().mkpath(path);
    if (!QFileInfo(path).isDir()) return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

// lstat, never stat: a link's target is not ours to change.
void restrictDir(const QString& path)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) ::chmod(p.constData(), 0700);
}

void restrictFile(const QString& path)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(p.constData(), 0600);
}

bool occupied(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isForeignEntry(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) || st.st_uid != ::geteuid();
}

QSettings::Format settingsFormat()
{
    return QSettings::NativeFormat;
}

void migrateOldWindowsSettings() {}

} // namespace PrivatePaths
