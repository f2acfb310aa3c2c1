// The password manager window, changing the master password, and exporting
// and importing the vault file with real files.

#include "storage/bookmarkstore.h"
#include "storage/passwordstore.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include "storage/cryptobox.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

namespace {

// The vault in the data folder is created and unlocked with this password by openUnlocked; the
// other vaults made for import use kOtherMaster, so which of the two opens a file tells the tests
// whose vault it is.
const QString kMaster = QStringLiteral("correct horse");
const QString kOtherMaster = QStringLiteral("other vault pass");

// Reads the whole file, or gives an empty array when it cannot be opened, so a missing file
// compares equal to an empty one; the tests compare vault bytes before and after an action to
// prove the file was or was not rewritten.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written; WriteOnly truncates a file that
// already exists.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Texts of the list named "dialogList", top to bottom; the caller must pass a widget that holds
// such a list.
QStringList rows(QWidget* dialog)
{
    QStringList out;
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("dialogList"));
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A vault made elsewhere, with one login, under another master password.
QString makeOtherVault(const QString& folder)
{
    // The counter gives every call its own file in the shared folder, e.g. other-vault-1.bin and
    // then other-vault-2.bin, so no test reuses a vault made by an earlier one.
    static int made = 0;
    const QString path = folder + QStringLiteral("/other-vault-%1.bin").arg(++made);
    PasswordStore other(path, true);
    // An empty path on a failed create or upsert lets callers check with isEmpty().
    if (!other.create(kOtherMaster)) return QString();
    if (!other.upsert({QStringLiteral("imported.test"), QStringLiteral("ivan"), QStringLiteral("pw")}))
        return QString();
    return path;
}

} // namespace

// Every modal dialog the window opens is answered from the ModalAnswers queue, so each test pushes
// its replies in the order the dialogs appear, then checks the recorded "title | text" of the last
// dialog and that no dialog came unanswered.
class TestPasswordManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void managerListsAddsDeletesAndLocks();
    void changeMasterPassword_data();
    void changeMasterPassword();
    void exportCopiesTheSealedFile_data();
    void exportCopiesTheSealedFile();
    void importRefusesWhatIsNotAnotherVault_data();
    void importRefusesWhatIsNotAnotherVault();
    void importWithoutEarlierVault();
    void importCarriesBookmarksOver();
    void refusedUnlockRestoresPreviousVault();

private:
    // Builds a fresh window, replacing any earlier one, and answers its vault prompt with kMaster;
    // it returns null when unlocking fails, and clears the queue afterwards so seen() then lists
    // only the dialogs of the test itself.
    MainWindow* openUnlocked();

    // Listens on the web test proxy port for the whole run, so the window's page loads reach a
    // local server.
    TestHttpServer proxy;
    ModalAnswers answers;
    // One temporary folder for every test and row; files left by earlier tests stay in it until
    // the test object is destroyed.
    QTemporaryDir files;
    // Kept as a member so init can destroy the previous test's window before the data it uses is
    // reset.
    std::unique_ptr<MainWindow> window;
};

void TestPasswordManager::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    QVERIFY(files.isValid());
}

void TestPasswordManager::init()
{
    window.reset();
    answers.clear();
    VaultFixture::resetData();
    // Bookmarks are on in every test, so the bookmark store is encrypted with the vault, as
    // importCarriesBookmarksOver checks.
    VaultFixture::saveSettings([](VeskSettings& s) { s.bookmarksEnabled = true; });
}

MainWindow* TestPasswordManager::openUnlocked()
{
    window = std::make_unique<MainWindow>(false, false);
    answers.push(ModalAnswers::text(kMaster));
    if (!window->ensureVaultUnlocked()) return nullptr;
    answers.clear();
    return window.get();
}

void TestPasswordManager::managerListsAddsDeletesAndLocks()
{
    MainWindow* w = openUnlocked();
    QVERIFY(w);
    bool checked = false;
    // The manager is modal, so its checks run inside this answer while it is open; checked is set
    // only just before Lock, so a comparison that fails and leaves the answer early leaves checked
    // false, and the test then fails after showPasswordVault returns.
    answers.push([&](QWidget* manager) {
        checked = false;
        QCOMPARE(manager->objectName(), QStringLiteral("vaultDialog"));
        QCOMPARE(manager->windowTitle(), QStringLiteral("Saved passwords"));
        QVERIFY(rows(manager).isEmpty());
        const QList<QLabel*> hints = manager->findChildren<QLabel*>(QStringLiteral("dialogHint"));
        // The second hint shows while the list is empty and is hidden once logins exist.
        QCOMPARE(hints.size(), 2);
        QVERIFY(hints.at(1)->isVisible());

        // One text answer per prompt of the Add button: host, user, password in that order; the
        // host of spaces gets a single answer because nothing more is asked after it.
        const auto add = [&](const QStringList& texts) {
            for (const QString& t : texts)
                answers.push(ModalAnswers::text(t));
            buttonWithText(manager, QStringLiteral("Add"))->click();
        };
        // Spaces around the host are dropped and its case is kept: "  Example.org " shows as
        // "Example.org  ·  bob".
        add({QStringLiteral("  Example.org "), QStringLiteral("bob"), QStringLiteral("hunter2")});
        add({QStringLiteral("site.test"), QStringLiteral("alice"), QStringLiteral("a")});
        add({QStringLiteral("site.test"), QStringLiteral("carol"), QStringLiteral("c")});
        add({QStringLiteral("   ")});         // a host of spaces adds nothing
        answers.push(ModalAnswers::cancel()); // neither does a cancelled prompt
        buttonWithText(manager, QStringLiteral("Add"))->click();
        // Rows read "host  ·  user", and two users on one host give two rows.
        QCOMPARE(rows(manager),
                 QStringList({QStringLiteral("Example.org  ·  bob"), QStringLiteral("site.test  ·  alice"),
                              QStringLiteral("site.test  ·  carol")}));
        QVERIFY(!hints.at(1)->isVisible());

        // Deleting one user of a host removes every login of that host.
        auto* list = manager->findChild<QListWidget*>(QStringLiteral("dialogList"));
        // Row 2 is carol on site.test; her delete also takes alice, so only the Example.org row is
        // left.
        list->setCurrentRow(2);
        buttonWithText(manager, QStringLiteral("Delete"))->click();
        QCOMPARE(rows(manager), QStringList{QStringLiteral("Example.org  ·  bob")});

        // Lock shows this message and closes the manager, which is what lets showPasswordVault
        // return.
        answers.push(ModalAnswers::ok()); // "Vault locked."
        checked = true;
        buttonWithText(manager, QStringLiteral("Lock"))->click();
    });
    w->showPasswordVault();
    QVERIFY(checked);
    QVERIFY(!w->passwordStore().isUnlocked());
    QCOMPARE(answers.seen().last(), QStringLiteral("Vault | Vault locked."));
    QVERIFY(answers.unexpected().isEmpty());
    QVERIFY(!w->findChild<QDialog*>(QStringLiteral("vaultDialog")));

    // The logins were saved: a fresh store sees them.
    PasswordStore reader(VaultFixture::vaultPath(), false);
    QVERIFY(reader.unlock(kMaster));
    QCOMPARE(reader.all().size(), 1);
    QCOMPARE(reader.all().first().host, QStringLiteral("Example.org"));
    QCOMPARE(reader.all().first().password, QStringLiteral("hunter2"));
}

void TestPasswordManager::changeMasterPassword_data()
{
    // entries are the answers to the prompts in order: current password, new one, repetition; the
    // short row stops after two because "1234567" has 7 characters, under the minimum of 8.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("changed");
    QTest::newRow("new one too short") << QStringList{kMaster, QStringLiteral("1234567")}
                                       << "Vault | The master password needs at least 8 characters." << false;
    // The repetition differs only in the case of its last letter, so the comparison of the two is
    // case-sensitive.
    QTest::newRow("repetition differs") << QStringList{kMaster, QStringLiteral("new master pw"),
                                                       QStringLiteral("new master pW")}
                                        << "Vault | The two passwords do not match." << false;
    // The new password passes both checks here, so only the current password makes the change
    // fail.
    QTest::newRow("wrong current one") << QStringList{QStringLiteral("not the master"), QStringLiteral("new master pw"),
                                                      QStringLiteral("new master pw")}
                                       << "Vault | Change failed. Check the current password." << false;
    QTest::newRow("changed") << QStringList{kMaster, QStringLiteral("new master pw"), QStringLiteral("new master pw")}
                             << "Vault | Master password updated." << true;
}

void TestPasswordManager::changeMasterPassword()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(bool, changed);
    MainWindow* w = openUnlocked();
    QVERIFY(w);
    const QByteArray before = bytesOf(VaultFixture::vaultPath());
    for (const QString& e : entries)
        answers.push(ModalAnswers::text(e));
    answers.push(ModalAnswers::ok());
    w->changeMasterPassword();
    QCOMPARE(answers.seen().last(), message);
    QVERIFY(answers.unexpected().isEmpty());
    // The file changes only when the change succeeds; then exactly one of the two passwords opens
    // it, the new one after success and the old one otherwise.
    QCOMPARE(bytesOf(VaultFixture::vaultPath()) != before, changed);
    PasswordStore reader(VaultFixture::vaultPath(), false);
    QCOMPARE(reader.unlock(kMaster), !changed);
    QCOMPARE(reader.unlock(QStringLiteral("new master pw")), changed);
}

void TestPasswordManager::exportCopiesTheSealedFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("exported");
    // The three failing rows each make the target the very file of the vault: by its own path,
    // through a symbolic link, or through a hard link.
    QTest::newRow("new file") << "new" << true;
    QTest::newRow("over an existing file") << "existing" << true;
    QTest::newRow("the vault itself") << "vault" << false;
    QTest::newRow("a link to the vault") << "symlink" << false;
    QTest::newRow("a hard link to the vault") << "hardlink" << false;
}

void TestPasswordManager::exportCopiesTheSealedFile()
{
    QFETCH(QString, target);
    QFETCH(bool, exported);
    MainWindow* w = openUnlocked();
    QVERIFY(w);
    QVERIFY(w->passwordStore().upsert({QStringLiteral("site.test"), QStringLiteral("alice"), QStringLiteral("pw")}));
    const QString vault = VaultFixture::vaultPath();
    const QByteArray sealed = bytesOf(vault);

    QString path = files.filePath(QStringLiteral("export-") + target + QStringLiteral(".bin"));
    // Removed first because the folder is shared, so a file or link left from another row cannot
    // change the case.
    QFile::remove(path);
    if (target == QLatin1String("existing")) QVERIFY(writeFile(path, "the user's old file"));
    if (target == QLatin1String("vault")) path = vault;
    if (target == QLatin1String("symlink")) QVERIFY(QFile::link(vault, path));
    if (target == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(vault).constData(), QFile::encodeName(path).constData()), 0);

    answers.push(ModalAnswers::file(path));
    answers.push(ModalAnswers::ok());
    w->exportVault();
    QCOMPARE(answers.seen().last(), exported ? QStringLiteral("Vault | Vault exported. The file stays encrypted with "
                                                              "your master password.")
                                             : QStringLiteral("Vault | Export failed."));
    // The vault keeps its bytes in every row; the target has the same bytes both after a copy and
    // when it is the vault itself, and in the "existing" row the user's old text is gone.
    QCOMPARE(bytesOf(vault), sealed);
    QCOMPARE(bytesOf(path), sealed);
    if (exported) {
        // The exported copy is readable by neither group nor others: masking those two bits leaves
        // nothing.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        PasswordStore copy(path, false);
        QVERIFY(copy.unlock(kMaster));
        QCOMPARE(copy.all().size(), 1);
    }
    QVERIFY(answers.unexpected().isEmpty());
}

void TestPasswordManager::importRefusesWhatIsNotAnotherVault_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    // An empty file and a file of other text both get the not-a-vault message; the vault as its
    // own source gets only the general failure.
    QTest::newRow("not a vault") << "junk"
                                 << "Vault | This file is not a Vesk vault.";
    QTest::newRow("empty file") << "empty"
                                << "Vault | This file is not a Vesk vault.";
    QTest::newRow("the vault itself") << "vault"
                                      << "Vault | Import failed.";
}

void TestPasswordManager::importRefusesWhatIsNotAnotherVault()
{
    QFETCH(QString, source);
    QFETCH(QString, message);
    MainWindow* w = openUnlocked();
    QVERIFY(w);
    const QByteArray sealed = bytesOf(VaultFixture::vaultPath());
    QString path = files.filePath(source);
    if (source == QLatin1String("junk")) QVERIFY(writeFile(path, "VESS not a vault at all"));
    if (source == QLatin1String("empty")) QVERIFY(writeFile(path, QByteArray()));
    if (source == QLatin1String("vault")) path = VaultFixture::vaultPath();
    answers.push(ModalAnswers::file(path));
    answers.push(ModalAnswers::ok());
    w->importVault();
    QCOMPARE(answers.seen().last(), message);
    // Two dialogs, the file picker and the message, so the refusal comes before any question about
    // replacing the vault, and no backup is written.
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(bytesOf(VaultFixture::vaultPath()), sealed);
    QVERIFY(w->passwordStore().isUnlocked());
    QVERIFY(!QFile::exists(VaultFixture::vaultPath() + QStringLiteral(".before-import.bak")));
}

void TestPasswordManager::importWithoutEarlierVault()
{
    const QString other = makeOtherVault(files.path());
    QVERIFY(!other.isEmpty());
    // The window is built without unlocking, since init leaves no vault to unlock.
    window = std::make_unique<MainWindow>(false, false);
    answers.push(ModalAnswers::file(other));
    answers.push(ModalAnswers::ok());
    window->importVault();
    // No question and no backup: there was nothing to replace.
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(answers.seen().last(), QStringLiteral("Vault | Imported. Unlock it with that vault’s master password."));
    QCOMPARE(bytesOf(VaultFixture::vaultPath()), bytesOf(other));
    // The imported vault gets the same owner-only read permission as an export.
    QCOMPARE(QFile::permissions(VaultFixture::vaultPath()) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QVERIFY(!QFile::exists(VaultFixture::vaultPath() + QStringLiteral(".before-import.bak")));
    answers.push(ModalAnswers::text(kOtherMaster));
    QVERIFY(window->ensureVaultUnlocked());
    QCOMPARE(window->passwordStore().all().first().user, QStringLiteral("ivan"));
}

void TestPasswordManager::importCarriesBookmarksOver()
{
    MainWindow* w = openUnlocked();
    QVERIFY(w);
    QVERIFY(w->bookmarkStore().isEncrypted());
    QVERIFY(w->bookmarkStore().add({QStringLiteral("Kept"), QStringLiteral("https://kept.test/")}));
    const QByteArray previous = bytesOf(VaultFixture::vaultPath());
    const QString other = makeOtherVault(files.path());
    QVERIFY(!other.isEmpty());

    // Answers in order: file picker, Yes to replacing the vault, OK to the notice, the imported
    // vault's password, OK to the final message.
    answers.push(ModalAnswers::file(other));
    answers.push(ModalAnswers::button(QMessageBox::Yes));
    answers.push(ModalAnswers::ok()); // "Enter the master password of the imported vault..."
    answers.push(ModalAnswers::text(kOtherMaster));
    answers.push(ModalAnswers::ok());
    w->importVault();
    QVERIFY2(answers.unexpected().isEmpty(), qPrintable(answers.seen().join(QLatin1Char('\n'))));
    QCOMPARE(answers.seen().last(), QStringLiteral("Vault | Imported. Unlock it with that vault’s master password."));
    QVERIFY(w->passwordStore().isUnlocked());
    QCOMPARE(w->passwordStore().all().first().user, QStringLiteral("ivan"));
    // The backup holds the replaced vault exactly as it was before the import.
    QCOMPARE(bytesOf(VaultFixture::vaultPath() + QStringLiteral(".before-import.bak")), previous);

    // The bookmarks now open under the imported vault's key only.
    w->close();
    window.reset();
    MainWindow again(false, false);
    QVERIFY(again.bookmarkStore().isLocked());
    answers.clear();
    answers.push(ModalAnswers::text(kOtherMaster));
    QVERIFY(again.ensureVaultUnlocked());
    QCOMPARE(again.bookmarkStore().all().size(), 1);
    QCOMPARE(again.bookmarkStore().all().first().url, QStringLiteral("https://kept.test/"));
}

void TestPasswordManager::refusedUnlockRestoresPreviousVault()
{
    MainWindow* w = openUnlocked();
    QVERIFY(w);
    QVERIFY(w->passwordStore().upsert({QStringLiteral("site.test"), QStringLiteral("alice"), QStringLiteral("pw")}));
    const QByteArray previous = bytesOf(VaultFixture::vaultPath());
    const QString other = makeOtherVault(files.path());
    QVERIFY(!other.isEmpty());

    answers.push(ModalAnswers::file(other));
    answers.push(ModalAnswers::button(QMessageBox::Yes));
    answers.push(ModalAnswers::ok());
    // Same answers as a successful import except that the password prompt is cancelled; the old
    // vault is put back, the backup stays, and the store stays locked until kMaster is given.
    answers.push(ModalAnswers::cancel()); // refuses the imported vault's master password
    answers.push(ModalAnswers::ok());
    w->importVault();
    QCOMPARE(answers.seen().last(),
             QStringLiteral("Vault | The imported vault was not unlocked. Your previous vault is back in place."));
    QCOMPARE(bytesOf(VaultFixture::vaultPath()), previous);
    QCOMPARE(bytesOf(VaultFixture::vaultPath() + QStringLiteral(".before-import.bak")), previous);
    QVERIFY(!w->passwordStore().isUnlocked());
    answers.push(ModalAnswers::text(kMaster));
    QVERIFY(w->ensureVaultUnlocked());
    QCOMPARE(w->passwordStore().all().first().user, QStringLiteral("alice"));
}

VESK_WEBTEST_MAIN(TestPasswordManager)

#include "test_passwordmanager.moc"
