/*
 * Takes an exclusive flock on a lock file in the private runtime folder, polling every 50 ms until
 * the lock is free or the wait runs out. The process-wide depth counter and descriptor let nested
 * locks in one process succeed at once without touching the file. Only the outermost lock opens
 * the descriptor, and its destructor closes it. A failed instance leaves isHeld false with its
 * error set, and its destructor does nothing.
 */
#include "tor/torstartlock.h"

#include "storage/privatepaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Number of TorStartLock objects now held in this process; zero means this process does not hold
// the file lock.
int g_depth = 0;
int g_fd = -1;

} // namespace

TorStartLock::TorStartLock(int waitMs)
{
    // Nested lock: this process already holds the file, so only the count grows and m_error stays
    // empty.
    if (g_depth > 0) {
        ++g_depth;
        m_held = true;
        return;
    }
    const QString runtime = PrivatePaths::runtimeDir();
    if (runtime.isEmpty()) {
        m_error = QStringLiteral("no private folder for Tor data");
        return;
    }
    const QByteArray path = QFile::encodeName(runtime + QStringLiteral("/tor-start.lock"));
    // O_NOFOLLOW makes open fail when the path is a symbolic link, and O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of started child processes.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open the Tor start lock");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        // Any error other than contention or an interrupt fails at once; with the default 30000 ms
        // the loop tries roughly 600 times.
        if ((errno != EWOULDBLOCK && errno != EINTR) || timer.elapsed() >= waitMs) {
            ::close(fd);
            m_error = QStringLiteral("another Onionize start is still starting Tor");
            return;
        }
        QThread::msleep(50);
    }
    g_fd = fd;
    g_depth = 1;
    m_held = true;
}

TorStartLock::~TorStartLock()
{
    if (!m_held) return;
    // Only the outermost holder releases the file; inner ones just count down.
    if (--g_depth == 0) {
        ::close(g_fd); // closing the descriptor releases the lock
        g_fd = -1;
    }
}
