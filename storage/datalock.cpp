#include "storage/datalock.h"

#include "storage/cryptobox.h"
#include "storage/privatepaths.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock file at path is still the one open as fd (a releasing holder unlinks it).
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat open
    {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(open, named);
}

} // namespace

DataLock::DataLock(const QString& dataFile, int waitMs)
    : lockPath(QFile::encodeName(dataFile + QStringLiteral(".lock")))
{
    PrivatePaths::makePrivateDir(QFileInfo(dataFile).absolutePath());
    QElapsedTimer waited;
    waited.start();
    int pauseMs = 2;
    for (;;) {
        const int f = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (f < 0) {
            why = errno == ELOOP                                          ? StoreError::Link
                  : (errno == EROFS || errno == EACCES || errno == EPERM) ? StoreError::ReadOnly
                                                                          : StoreError::WriteFailed;
            return;
        }
        struct stat st
        {
        };
        if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(f);
            why = StoreError::Link;
            return;
        }
        if (::flock(f, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(f, lockPath)) {
                ::fchmod(f, 0600);
                fd = f;
                why = StoreError::None;
                return;
            }
            ::close(f); // the holder released and unlinked it meanwhile: take the new one
            continue;
        }
        ::close(f);
        if (waited.elapsed() >= waitMs) {
            why = StoreError::Busy;
            return;
        }
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(pauseMs, qMax<qint64>(1, waitMs - waited.elapsed()))));
        pauseMs = qMin(pauseMs * 2, 25);
    }
}

DataLock::~DataLock()
{
    if (fd < 0) return;
    // Unlinked before the lock is dropped, so that no lock file outlives its save;
    // a waiter that opened this file sees it unlinked and opens the new one.
    ::unlink(lockPath.constData());
    ::close(fd);
}

QByteArray DataLock::stamp(const QByteArray& fileBytes, bool exists)
{
    if (!exists) return QByteArrayLiteral("none");
    return QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
}

void DataLock::removeAbandoned(const QString& lockedFile, const QStringList& dataFiles)
{
    bool anything = PrivatePaths::occupied(lockedFile + QStringLiteral(".lock"));
    for (const QString& file : dataFiles)
        anything = anything || !CryptoBox::saveLeftovers(file).isEmpty();
    if (!anything) return;
    const DataLock guard(lockedFile, 0);
    if (!guard.held()) return;
    for (const QString& file : dataFiles)
        CryptoBox::removeSaveLeftovers(file);
}

bool DataLock::clearAbandonedQtLock(const QString& lockFile)
{
    const QByteArray path = QFile::encodeName(lockFile);
    const int f = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (f < 0) return false;
    struct stat st
    {
    };
    bool abandoned = ::fstat(f, &st) == 0 && S_ISREG(st.st_mode) && ::flock(f, LOCK_EX | LOCK_NB) == 0;
    // QLockFile takes its flock right after creating the file and before writing
    // its pid: an empty file may belong to an owner in between, so look again.
    if (abandoned && st.st_size == 0) {
        ::flock(f, LOCK_UN);
        QThread::msleep(50);
        abandoned = ::flock(f, LOCK_EX | LOCK_NB) == 0 && ::fstat(f, &st) == 0 && st.st_size == 0;
    }
    const bool removed = abandoned && stillNamed(f, path) && ::unlink(path.constData()) == 0;
    ::close(f);
    return removed;
}
