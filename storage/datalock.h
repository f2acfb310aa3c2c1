#pragma once

#include "storage/storeerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Holds the lock file beside a data file for one read-modify-write, so that two
// browser processes never overwrite each other's changes. The lock is a flock
// on the open file: the kernel drops it when its holder dies, whatever the file
// holds, so a crash never blocks the next save. Released on scope exit.
class DataLock
{
public:
    // How long a save waits for another process's save. Saves run on the
    // window's thread and hold the lock for milliseconds; a holder that keeps it
    // longer is stuck, and the waiting save fails with Busy.
    static constexpr int kWaitMs = 800;

    explicit DataLock(const QString& dataFile, int waitMs = kWaitMs);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    bool held() const { return fd >= 0; }
    // Why the lock is not held: Busy, ReadOnly (no lock file can be made) or Link.
    StoreError failure() const { return why; }

    // What a file's bytes were when this process last read or wrote them.
    static QByteArray stamp(const QByteArray& fileBytes, bool exists);

    // Removes what a writer that died left beside these data files, locked by
    // the lock of lockedFile: its lock file and its save copies. Skipped while
    // another process saves; that save tidies up after itself.
    static void removeAbandoned(const QString& lockedFile, const QStringList& dataFiles);

    // Removes a QLockFile lock (the one QSettings takes on its file) whose owner
    // died; QLockFile itself would wait 30 s before calling it stale.
    static bool clearAbandonedQtLock(const QString& lockFile);

private:
    QByteArray lockPath;
    int fd = -1;
    StoreError why = StoreError::None;
};
