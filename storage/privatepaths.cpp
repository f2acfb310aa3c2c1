#include "storage/privatepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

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

// Whether a process other than this one has a file below `dir` open.
bool openElsewhere(const QString& dir)
{
    const QString prefix = QFileInfo(dir).canonicalFilePath() + QLatin1Char('/');
    const QString self = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid == self || !pid.front().isDigit()) continue;
        const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        const QStringList entries = QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : entries)
            if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd).startsWith(prefix)) return true;
    }
    return false;
}

// Runs after main() has returned, when the web engine that may write into
// these folders has shut down with the application object.
struct ExitCleanup
{
    struct Entry
    {
        QString path;
        QString stop; // the nearest parent that existed at registration
    };

    ~ExitCleanup()
    {
        if (!scratch.isEmpty()) QDir(scratch).removeRecursively();
        for (const Entry& e : std::as_const(created)) {
            if (!QFileInfo(e.path).isDir() || openElsewhere(e.path)) continue;
            QDir(e.path).removeRecursively();
            for (QString dir = QFileInfo(e.path).absolutePath(); dir.size() > e.stop.size() && dir.startsWith(e.stop);
                 dir = QFileInfo(dir).absolutePath()) {
                if (!QDir().rmdir(dir)) break;
            }
        }
    }

    QString scratch;
    QList<Entry> created;
};

ExitCleanup& exitCleanup()
{
    static ExitCleanup cleanup;
    return cleanup;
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

QString processScratchDir()
{
    QString& scratch = exitCleanup().scratch;
    if (scratch.isEmpty()) {
        const QString runtime = runtimeDir();
        const QString candidate = runtime + QStringLiteral("/process-%1").arg(::getpid());
        if (!runtime.isEmpty() && makePrivateDir(candidate)) scratch = candidate;
    }
    return scratch;
}

void removeAtExitIfNew(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path)) return;
    QString stop = QFileInfo(path).absolutePath();
    while (!QFileInfo(stop).isDir() && stop != QFileInfo(stop).absolutePath())
        stop = QFileInfo(stop).absolutePath();
    exitCleanup().created.append({QFileInfo(path).absoluteFilePath(), stop});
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
