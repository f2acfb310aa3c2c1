#include "storage/datalock.h"

#include "storage/privatepaths.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

// Long enough for another process's key derivation and write; a lock left by a
// process that died is taken over at once (QLockFile checks the owner's pid).
constexpr int kWaitMs = 15000;

} // namespace

DataLock::DataLock(const QString& dataFile) : file(dataFile + QStringLiteral(".lock"))
{
    PrivatePaths::makePrivateDir(QFileInfo(dataFile).absolutePath());
    locked = file.tryLock(kWaitMs);
    // Every file of the data folder is owner-only, the lock's pid note too.
    if (locked) PrivatePaths::restrictFile(dataFile + QStringLiteral(".lock"));
}

DataLock::~DataLock()
{
    if (locked) file.unlock();
}

QByteArray DataLock::stamp(const QByteArray& fileBytes, bool exists)
{
    if (!exists) return QByteArrayLiteral("none");
    return QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
}
