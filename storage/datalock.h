#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

// Holds the lock file beside a data file for one read-modify-write, so that two
// browser processes never overwrite each other's changes. Released on scope exit.
class DataLock
{
public:
    explicit DataLock(const QString& dataFile);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    bool held() const { return locked; }

    // What a file's bytes were when this process last read or wrote them.
    static QByteArray stamp(const QByteArray& fileBytes, bool exists);

private:
    QLockFile file;
    bool locked = false;
};
