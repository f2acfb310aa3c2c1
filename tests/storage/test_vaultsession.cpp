// The vault session without a window: the subkeys it hands out after an
// unlock, and exporting, importing and restoring the vault file with real
// files in a temporary folder.

#include "storage/cryptobox.h"
#include "storage/privatepaths.h"
#include "storage/securekey.h"
#include "storage/settingsstore.h"
#include "storage/vaultsession.h"
#include "storage/vesksettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// The vault built by openWithVault uses kMaster, and only makeOtherVault's vault uses
// kOtherMaster. Whichever password unlocks therefore tells which vault file is in place.
const QString kMaster = QStringLiteral("correct horse");
const QString kOtherMaster = QStringLiteral("other vault pass");

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one. Tests that care whether a file exists use QFileInfo::exists instead.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates an existing file. The result is true only when the open succeeds and every
// byte is written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// True when neither group nor others may read or write. The owner bits and the execute bits are
// not looked at.
bool ownerOnly(const QString& path)
{
    return (QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)) ==
           QFile::Permissions();
}

// A vault made elsewhere, with one login, under another master password.
QString makeOtherVault(const QString& path)
{
    PasswordStore other(path, true);
    // Any failure returns an empty string, and each caller checks it with isEmpty before going on.
    if (!other.create(kOtherMaster)) return QString();
    if (!other.upsert({QStringLiteral("imported.test"), QStringLiteral("ivan"), QStringLiteral("pw")})) return {};
    return path;
}

} // namespace

// QtTest runs init before every test function. Each one therefore starts on a new temporary
// folder, with no session, no settings store and no leftover settings file.
class TestVaultSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void unlockHandsOutSubkeysAndLockForgetsThem();
    void exportCopiesTheSealedFile_data();
    void exportCopiesTheSealedFile();
    void importRefusesWhatIsNotAnotherVault_data();
    void importRefusesWhatIsNotAnotherVault();
    void importWithoutEarlierVault();
    void importCarriesBookmarksOver();
    void wrongPasswordRestoresPreviousVault();
    void corruptVaultIsKeptAsBackup();

private:
    // A session on a fresh folder, with the settings record it seals.
    VaultSession& open();
    // open(), then a vault with one login and sealed bookmarks, unlocked.
    VaultSession& openWithVault();
    QString vaultPath() const { return dir->filePath(QStringLiteral("vault.bin")); }
    QString backupPath() const { return vaultPath() + QStringLiteral(".before-import.bak"); }

    // Replacing it in init deletes the previous QTemporaryDir, which removes the previous test's
    // folder.
    std::unique_ptr<QTemporaryDir> dir;
    // Kept across open() calls within one test, so a second session reads the same sealed settings
    // as the first.
    std::unique_ptr<SettingsStore> store;
    // Handed to the session on each open(). The tests read sensitiveLocked from it after lock and
    // unlock, expecting the session to update this very object.
    VeskSettings settings;
    std::unique_ptr<VaultSession> session;
};

void TestVaultSession::init()
{
    // The session is built on *store, so it is destroyed before the store it refers to.
    session.reset();
    store.reset();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // These settings files lie outside the temporary folder. Without removing them, a sealed
    // settings record from an earlier test would still be found.
    QFile::remove(PrivatePaths::dataDir() + QStringLiteral("/settings.bin"));
    QFile::remove(SettingsStore().fileName());
}

VaultSession& TestVaultSession::open()
{
    // Starting from defaults on every open keeps a flag set by an earlier session out of the next
    // one.
    settings = VeskSettings::defaults();
    settings.lowRamMode = true; // the light key derivation keeps the test quick
    // Created once per test; a later open() reuses it.
    if (!store) store = std::make_unique<SettingsStore>();
    session = std::make_unique<VaultSession>(dir->path(), *store, settings);
    return *session;
}

VaultSession& TestVaultSession::openWithVault()
{
    VaultSession& s = open();
    // QVERIFY can only be used in a function returning void. This helper returns a reference, so
    // it stops the run with qFatal instead.
    if (!s.vault().create(kMaster)) qFatal("cannot create a vault");
    // Opened after create, so both stores are sealed under the new vault's subkeys and the login
    // and bookmark below are written sealed.
    s.openSettings();
    s.openBookmarks();
    s.vault().upsert({QStringLiteral("site.test"), QStringLiteral("alice"), QStringLiteral("pw")});
    s.bookmarks().add({QStringLiteral("Kept"), QStringLiteral("https://kept.test/")});
    return s;
}

void TestVaultSession::unlockHandsOutSubkeysAndLockForgetsThem()
{
    VaultSession& s = open();
    // Locked: no subkeys to hand out.
    QVERIFY(!s.openSettings());
    s.openBookmarks();
    // With no subkey available the bookmark store falls back to an unsealed file.
    QVERIFY(!s.bookmarks().isEncrypted());

    // create leaves the vault unlocked, so the stores opened next get their subkeys at once.
    QVERIFY(s.vault().create(kMaster));
    QVERIFY(s.openSettings());
    s.openBookmarks();
    QVERIFY(store->hasSealed());
    QVERIFY(s.bookmarks().isEncrypted());
    QVERIFY(s.bookmarks().add({QStringLiteral("Sealed"), QStringLiteral("https://sealed.test/")}));

    // The stores are sealed under the vault's subkeys of these labels.
    SecureKey key;
    // The same label string goes to subkey and to openFile. A successful open shows each file was
    // sealed with exactly that key and label.
    QVERIFY(s.vault().subkey(QByteArrayLiteral("vesk/bookmarks"), key));
    QVERIFY(CryptoBox::openFile(key, "vesk/bookmarks", CryptoBox::readAll(s.bookmarks().sealedFile())));
    QVERIFY(s.vault().subkey(QByteArrayLiteral("vesk/settings"), key));
    QVERIFY(CryptoBox::openFile(key, "vesk/settings", CryptoBox::readAll(store->sealedPath())));

    // This one call must lock the vault, lock and empty the bookmark store, and set the settings'
    // sensitiveLocked flag.
    s.lock();
    QVERIFY(!s.vault().isUnlocked());
    QVERIFY(s.bookmarks().isLocked());
    QVERIFY(s.bookmarks().all().isEmpty());
    QVERIFY(settings.sensitiveLocked);

    // The next unlock opens both again.
    QVERIFY(s.vault().unlock(kMaster));
    QVERIFY(s.openSettings());
    s.openBookmarks();
    QVERIFY(!settings.sensitiveLocked);
    // The bookmark added while sealed survives the lock and reads back under the same master
    // password.
    QCOMPARE(s.bookmarks().all().size(), 1);
}

// Each row names how the target path is prepared and whether exportTo should succeed. The vault
// must stay byte for byte the same in every row.
void TestVaultSession::exportCopiesTheSealedFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exported");
    QTest::newRow("new file") << "new" << true;
    QTest::newRow("over an existing file") << "existing" << true;
    QTest::newRow("the vault itself") << "vault" << false;
    QTest::newRow("a link to the vault") << "symlink" << false;
    QTest::newRow("a hard link to the vault") << "hardlink" << false;
    QTest::newRow("into a missing folder") << "nofolder" << false;
    QTest::newRow("no vault yet") << "novault" << false;
}

void TestVaultSession::exportCopiesTheSealedFile()
{
    QFETCH(QString, target);
    QFETCH(bool, exported);
    // The novault row opens a session without creating a vault, so there is nothing to copy.
    VaultSession& s = target == QLatin1String("novault") ? open() : openWithVault();
    // Empty in the novault row, since bytesOf of a missing file yields an empty array.
    const QByteArray sealed = bytesOf(vaultPath());

    QString path = dir->filePath(QStringLiteral("export.bin"));
    const QByteArray old = "the user's old file";
    if (target == QLatin1String("existing")) QVERIFY(writeFile(path, old));
    if (target == QLatin1String("vault")) path = vaultPath();
    // This link and the hard link below give a different path that reaches the vault's own bytes,
    // so a check of the path name alone would not see that the target is the vault.
    if (target == QLatin1String("symlink")) QVERIFY(QFile::link(vaultPath(), path));
    if (target == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(vaultPath()).constData(), QFile::encodeName(path).constData()), 0);
    // The folder is never created, so the export has to fail rather than make it.
    if (target == QLatin1String("nofolder")) path = dir->filePath(QStringLiteral("missing/export.bin"));

    QCOMPARE(s.exportTo(path), exported);
    // Checked in refused rows too, because writing to the vault, or to a link or hard link to it,
    // would change the vault file.
    QCOMPARE(bytesOf(vaultPath()), sealed);
    if (exported) {
        QCOMPARE(bytesOf(path), sealed);
        QVERIFY(ownerOnly(path));
        // The copy opens with the original master password and holds the one login, which shows
        // the export is the sealed vault itself and is usable on its own.
        PasswordStore copy(path, true);
        QVERIFY(copy.unlock(kMaster));
        QCOMPARE(copy.all().size(), 1);
    } else if (target == QLatin1String("novault") || target == QLatin1String("nofolder")) {
        QVERIFY(!QFileInfo::exists(path));
    }
}

void TestVaultSession::importRefusesWhatIsNotAnotherVault_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("error");
    // The enum goes into the column as int, so the row data and QCOMPARE use a plain type.
    const int notAVault = int(VaultSession::ImportError::NotAVault);
    const int sameFile = int(VaultSession::ImportError::SameFile);
    QTest::newRow("not a vault") << "junk" << notAVault;
    QTest::newRow("empty file") << "empty" << notAVault;
    // The file named missing is never written, so readImport is given a path with no file.
    QTest::newRow("missing file") << "missing" << notAVault;
    // 16 MiB of filler follows the same prefix as the corrupt vault in corruptVaultIsKeptAsBackup.
    // A file this large is expected to be refused as NotAVault.
    QTest::newRow("a vault too big to be real") << "huge" << notAVault;
    QTest::newRow("the vault itself") << "vault" << sameFile;
    QTest::newRow("a link to the vault") << "symlink" << sameFile;
}

void TestVaultSession::importRefusesWhatIsNotAnotherVault()
{
    QFETCH(QString, source);
    QFETCH(int, error);
    VaultSession& s = openWithVault();
    QString path = dir->filePath(source);
    if (source == QLatin1String("junk")) QVERIFY(writeFile(path, "VESS not a vault at all"));
    if (source == QLatin1String("empty")) QVERIFY(writeFile(path, QByteArray()));
    if (source == QLatin1String("huge")) QVERIFY(writeFile(path, "VESK2" + QByteArray(16 * 1024 * 1024, 'x')));
    if (source == QLatin1String("vault")) path = vaultPath();
    if (source == QLatin1String("symlink")) QVERIFY(QFile::link(vaultPath(), path));

    const VaultSession::Import import = s.readImport(path);
    QCOMPARE(int(import.error), error);
    // A refused import must leave the current vault unlocked.
    QVERIFY(s.vault().isUnlocked());
}

// With no earlier vault there is nothing to back up or carry over. backUp succeeds with an empty
// backup path, install puts the other vault's bytes in place, and restore is expected to leave no
// vault file.
void TestVaultSession::importWithoutEarlierVault()
{
    const QString other = makeOtherVault(dir->filePath(QStringLiteral("other.bin")));
    QVERIFY(!other.isEmpty());
    VaultSession& s = open();

    VaultSession::Import import = s.readImport(other);
    QCOMPARE(import.error, VaultSession::ImportError::None);
    QVERIFY(!import.hadVault);
    QVERIFY(!import.carryOver);
    QVERIFY(s.backUp(import));
    QVERIFY(import.backup.isEmpty());
    QVERIFY(s.install(import));
    // The installed vault is the imported file byte for byte, with owner-only permissions, and no
    // backup file appears.
    QCOMPARE(bytesOf(vaultPath()), bytesOf(other));
    QVERIFY(ownerOnly(vaultPath()));
    QVERIFY(!QFileInfo::exists(backupPath()));

    // Only the imported vault's password opens it now, and its one login is the imported one.
    QVERIFY(!s.vault().unlock(kMaster));
    QVERIFY(s.vault().unlock(kOtherMaster));
    QCOMPARE(s.vault().all().first().user, QStringLiteral("ivan"));

    // Restoring it leaves the folder without a vault again.
    s.lock();
    QVERIFY(s.restore(import));
    QVERIFY(!QFileInfo::exists(vaultPath()));
}

// Here the earlier vault is unlocked and holds a bookmark, so readImport reports carryOver. backUp
// saves the previous vault file and collects that bookmark in kept. After install and an unlock
// under the imported password, carryOver writes the bookmark into the newly opened store.
void TestVaultSession::importCarriesBookmarksOver()
{
    VaultSession& s = openWithVault();
    const QByteArray previous = bytesOf(vaultPath());
    const QString other = makeOtherVault(dir->filePath(QStringLiteral("other.bin")));
    QVERIFY(!other.isEmpty());

    VaultSession::Import import = s.readImport(other);
    QVERIFY(import.hadVault);
    QVERIFY(import.carryOver);
    QVERIFY(s.backUp(import));
    QCOMPARE(import.kept.size(), 1);
    // The backup holds the previous vault's exact bytes.
    QCOMPARE(bytesOf(import.backup), previous);
    s.lock();
    QVERIFY(s.install(import));
    QVERIFY(s.vault().unlock(kOtherMaster));
    s.openSettings();
    s.openBookmarks();
    // Called after openSettings and openBookmarks, so the kept bookmarks land in a store sealed
    // under the imported vault's subkey.
    s.carryOver(import);
    QCOMPARE(s.bookmarks().all().size(), 1);

    // A later session opens the bookmarks under the imported vault's key only.
    session.reset();
    // A fresh session on the same folder and the same settings store, as after a restart.
    VaultSession& again = open();
    // Before any unlock the sealed bookmark file cannot be read, so the store stays locked.
    QVERIFY(again.bookmarks().isLocked());
    QVERIFY(!again.vault().unlock(kMaster));
    QVERIFY(again.vault().unlock(kOtherMaster));
    again.openBookmarks();
    QCOMPARE(again.bookmarks().all().size(), 1);
    // The carried bookmark keeps its address under the new key.
    QCOMPARE(again.bookmarks().all().first().url, QStringLiteral("https://kept.test/"));
}

// After an import and a failed unlock with the old password, restore must put the previous vault
// back byte for byte and keep the backup file beside it.
void TestVaultSession::wrongPasswordRestoresPreviousVault()
{
    VaultSession& s = openWithVault();
    const QByteArray previous = bytesOf(vaultPath());
    const QString other = makeOtherVault(dir->filePath(QStringLiteral("other.bin")));
    VaultSession::Import import = s.readImport(other);
    QVERIFY(s.backUp(import));
    s.lock();
    QVERIFY(s.install(import));
    // The old master password does not open the imported vault: the window
    // gives up and puts the previous vault back.
    QVERIFY(!s.vault().unlock(kMaster));
    QVERIFY(s.restore(import));
    QCOMPARE(bytesOf(vaultPath()), previous);
    QCOMPARE(bytesOf(backupPath()), previous);
    QVERIFY(ownerOnly(vaultPath()));
    // The restored vault opens with the first master password and still has its login and its
    // bookmark.
    QVERIFY(s.vault().unlock(kMaster));
    QCOMPARE(s.vault().all().first().user, QStringLiteral("alice"));
    s.openBookmarks();
    QCOMPARE(s.bookmarks().all().size(), 1);
}

// A vault file that exists but cannot be unlocked still counts as an earlier vault, so it is
// backed up. Nothing can be read from it, so carryOver is false.
void TestVaultSession::corruptVaultIsKeptAsBackup()
{
    VaultSession& s = open();
    const QByteArray corrupt = "VESK2 cut short";
    QVERIFY(writeFile(vaultPath(), corrupt));
    QVERIFY(!s.vault().unlock(kMaster));
    const QString other = makeOtherVault(dir->filePath(QStringLiteral("other.bin")));

    VaultSession::Import import = s.readImport(other);
    QCOMPARE(import.error, VaultSession::ImportError::None);
    QVERIFY(import.hadVault);
    QVERIFY(!import.carryOver);
    QVERIFY(s.backUp(import));
    // The first backup takes the plain name from backupPath().
    QCOMPARE(import.backup, backupPath());
    QVERIFY(s.install(import));
    QCOMPARE(bytesOf(backupPath()), corrupt);
    QVERIFY(ownerOnly(backupPath()));
    QVERIFY(s.vault().unlock(kOtherMaster));

    // A second import keeps the first backup and numbers the next one.
    VaultSession::Import again = s.readImport(other);
    QVERIFY(s.backUp(again));
    QVERIFY(again.backup != backupPath());
    QCOMPARE(bytesOf(backupPath()), corrupt);
    // The second backup holds the installed vault, which is the other file's bytes, while the
    // first still holds the corrupt one.
    QCOMPARE(bytesOf(again.backup), bytesOf(other));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestVaultSession)

#include "test_vaultsession.moc"
