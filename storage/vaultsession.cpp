/*
 * Ties a window's vault file, bookmark store and settings store together. The vault hands out one
 * subkey per label for the sealed settings and the bookmarks, and lock drops all three. Import and
 * export copy the vault file. The window drives the import steps one call at a time, and the
 * Import record carries the bytes, the kept bookmarks and the backup path between them.
 */
#include "storage/vaultsession.h"

#include "storage/cryptobox.h"
#include "storage/privatepaths.h"
#include "storage/securekey.h"
#include "storage/settingsstore.h"
#include "storage/vesksettings.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// Far above any real vault; keeps a wrongly chosen huge file out of memory.
constexpr qint64 kMaxVaultBytes = 16 * 1024 * 1024;

const QString kImportBackupSuffix = QStringLiteral(".before-import.bak");
const QByteArray kSettingsLabel = QByteArrayLiteral("vesk/settings");
const QByteArray kBookmarksLabel = QByteArrayLiteral("vesk/bookmarks");

// The whole file, or an empty array when it is missing, unreadable or too big.
QByteArray readVaultFile(const QString& path)
{
    QFile file(path);
    // A file over the limit gives an empty array, just like a missing one, and callers treat empty
    // as failure.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxVaultBytes) return {};
    return file.read(kMaxVaultBytes + 1);
}

} // namespace

VaultSession::VaultSession(const QString& folder, SettingsStore& store_, VeskSettings& settings_)
    : store(store_), settings(settings_), vaultStore(folder + QStringLiteral("/vault.bin"), settings_.lowRamMode),
      bookmarkStore(folder + QStringLiteral("/bookmarks.json"))
{
}

bool VaultSession::openSettings()
{
    SecureKey key;
    // The local SecureKey is wiped when this returns; unlockSensitive keeps its own copy.
    return vaultStore.subkey(kSettingsLabel, key) && store.unlockSensitive(key, settings);
}

void VaultSession::openBookmarks()
{
    SecureKey key;
    // When no subkey is given, the bookmarks are left as they are.
    if (vaultStore.subkey(kBookmarksLabel, key)) bookmarkStore.unlock(key, settings.lockBookmarks);
}

void VaultSession::lock()
{
    vaultStore.lock();
    bookmarkStore.lock();
    // The settings are locked last: lockSensitive sets sensitiveLocked only while settings.bin
    // exists.
    store.lockSensitive(settings);
}

bool VaultSession::exportTo(const QString& target) const
{
    // Writing onto the vault itself (or a link to it) would destroy it.
    const QByteArray bytes = readVaultFile(vaultStore.path());
    // The vault is read first, so an empty or oversized vault fails before target is touched.
    if (bytes.isEmpty() || sameFile(target, vaultStore.path())) return false;
    // Replaced only once the copy is complete; a failed write leaves the
    // user's existing file as it was.
    QSaveFile file(target);
    // The permissions are set on the temporary file, so the committed copy is owner-only from the
    // start.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           file.write(bytes) == bytes.size() && file.commit();
}

VaultSession::Import VaultSession::readImport(const QString& source) const
{
    Import import;
    import.bytes = readVaultFile(source);
    // The bytes are kept even when they do not look like a vault.
    if (!PasswordStore::looksLikeVault(import.bytes))
        import.error = ImportError::NotAVault;
    else if (sameFile(source, vaultStore.path()))
        import.error = ImportError::SameFile;
    import.hadVault = vaultStore.exists();
    import.carryOver = import.hadVault && (bookmarkStore.isEncrypted() || store.hasSealed());
    return import;
}

bool VaultSession::backUp(Import& import)
{
    import.kept = bookmarkStore.all();
    import.backup.clear();
    // kept is filled even when no vault was there, so carryOver can still add those bookmarks.
    if (!import.hadVault) return true;
    import.backup = CryptoBox::backupCopy(vaultStore.path(), kImportBackupSuffix);
    return !import.backup.isEmpty();
}

bool VaultSession::install(const Import& import)
{
    // On a failed write, restore puts the backup back, or removes the file when there was none.
    if (!CryptoBox::writeAtomic(vaultStore.path(), import.bytes)) {
        restore(import);
        return false;
    }
    PrivatePaths::restrictFile(vaultStore.path());
    return true;
}

bool VaultSession::restore(const Import& import)
{
    const QString path = vaultStore.path();
    bool ok = true;
    // An empty backup means no vault existed, so the path is cleared; a file that is already gone
    // counts as success.
    if (import.backup.isEmpty())
        ok = !QFile::exists(path) || QFile::remove(path);
    else
        ok = CryptoBox::writeAtomic(path, CryptoBox::readAll(import.backup));
    PrivatePaths::restrictFile(path);
    return ok;
}

void VaultSession::carryOver(const Import& import)
{
    for (const Bookmark& b : import.kept)
        bookmarkStore.add(b);
}

bool VaultSession::sameFile(const QString& a, const QString& b)
{
    struct stat sa = {};
    struct stat sb = {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    // One device and one inode mean one file. stat follows symbolic links, and a path that does
    // not exist never matches.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
