/*
 * Connects the window to the password vault: the manager dialog, the master-password change,
 * export and import of the vault file, autofill of saved logins and HTTP sign-in prompts. Paths
 * that need decrypted data go through ensureVaultUnlocked first. Prompts are parented with
 * vaultDialogParent, so a lock that closes the manager ends them too. Typed passwords are
 * overwritten with CryptoBox::wipe once used. Import keeps a fixed order: read and check the file,
 * confirm the replacement, back up, lock everything, install, then unlock again to carry data over
 * or restore the backup.
 */
#include "window/mainwindow.h"

#include "storage/cryptobox.h"
#include "storage/passwordstore.h"
#include "storage/vaultsession.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "window/loginfill.h"
#include "window/passwordmanagerdialog.h"
#include "window/signindialog.h"

#include <QApplication>
#include <QAuthenticator>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Shortest new master password accepted, counted in QString code units: a 7-character entry is
// refused with the vault.short warning.
constexpr int kMinPasswordLength = 8;

// Both helpers title the box with the translated "vault" string and show the translated text for
// the given key.
void inform(QWidget* parent, const char* key)
{
    QMessageBox::information(parent, I18n::tr(QStringLiteral("vault")), I18n::tr(QLatin1String(key)));
}

void warn(QWidget* parent, const char* key)
{
    QMessageBox::warning(parent, I18n::tr(QStringLiteral("vault")), I18n::tr(QLatin1String(key)));
}

} // namespace

// Prompts opened from the password manager belong to it, so that a lock closes them too.
QWidget* MainWindow::vaultDialogParent()
{
    // The manager is found by object name; an absent or hidden one falls back to the main window,
    // as when the settings page asks for a master-password change.
    auto* manager = findChild<QDialog*>(QStringLiteral("vaultDialog"));
    return manager && manager->isVisible() ? manager : static_cast<QWidget*>(this);
}

void MainWindow::showPasswordVault()
{
    // Anonymous windows get no manager, not even a message.
    if (anon) return;
    if (!settings.savePasswords) {
        QMessageBox::information(this, I18n::tr(QStringLiteral("settings.passwords")),
                                 I18n::tr(QStringLiteral("vault.disabled")));
        return;
    }
    // A cancelled prompt or a wrong master password ends here without opening the manager.
    if (!ensureVaultUnlocked()) return;

    // Lock and import reject the dialog once they return, so the manager does not stay open over a
    // locked or swapped vault.
    auto* manager = new PasswordManagerDialog(vault, this);
    connect(manager, &PasswordManagerDialog::changeMasterPasswordRequested, this, [this] { changeMasterPassword(); });
    connect(manager, &PasswordManagerDialog::lockRequested, this, [this, manager] {
        lockVault();
        manager->reject();
    });
    connect(manager, &PasswordManagerDialog::exportRequested, this, [this] { exportVault(); });
    connect(manager, &PasswordManagerDialog::importRequested, this, [this, manager] {
        importVault();
        manager->reject();
    });
    manager->exec();
    // exec runs a nested event loop; deleting only after it returns keeps the pointer captured by
    // the lambdas valid while they can fire.
    delete manager;
}

void MainWindow::changeMasterPassword()
{
    // Checked before any prompt, so the current password is asked only for an open vault.
    if (!ensureVaultUnlocked()) return;
    QWidget* parent = vaultDialogParent();
    const QString title = I18n::tr(QStringLiteral("vault.change.btn"));
    bool ok = false;
    QString current = QInputDialog::getText(parent, title, I18n::tr(QStringLiteral("vault.current")),
                                            QLineEdit::Password, QString(), &ok);
    QString fresh;
    QString repeat;
    // Captures by reference, so it wipes whatever has been typed so far; strings not yet filled
    // are empty.
    const auto wipeAll = [&] {
        CryptoBox::wipe(current);
        CryptoBox::wipe(fresh);
        CryptoBox::wipe(repeat);
    };
    // Each cancel clears the typed strings before leaving; returning a void call is allowed
    // because both are void.
    if (!ok) return wipeAll();
    fresh = QInputDialog::getText(parent, title, I18n::tr(QStringLiteral("vault.new")), QLineEdit::Password, QString(),
                                  &ok);
    if (!ok) return wipeAll();
    // Checked before the repeat prompt, so a short password is refused without being typed twice.
    if (fresh.size() < kMinPasswordLength) {
        wipeAll();
        return warn(parent, "vault.short");
    }
    repeat = QInputDialog::getText(parent, title, I18n::tr(QStringLiteral("vault.repeat")), QLineEdit::Password,
                                   QString(), &ok);
    if (!ok) return wipeAll();
    if (repeat != fresh) {
        wipeAll();
        return warn(parent, "vault.mismatch");
    }
    // Locked while the prompts were open: re-keying now would open the vault
    // behind the lock's back.
    if (!vault.isUnlocked()) return wipeAll();

    // The wait cursor covers only the blocking call and is restored before any message box
    // appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool changed = vault.changeMasterPassword(current, fresh);
    QApplication::restoreOverrideCursor();
    // Secrets are wiped before the result box, so they are not held while the user reads it.
    wipeAll();
    if (changed)
        inform(parent, "vault.change.ok");
    else
        warn(parent, "vault.change.fail");
}

void MainWindow::exportVault()
{
    // No unlock is asked for before exporting.
    QWidget* parent = vaultDialogParent();
    // The dialog proposes vault.bin as the file name.
    const QString target = QFileDialog::getSaveFileName(parent, I18n::tr(QStringLiteral("vault.export.title")),
                                                        QStringLiteral("vault.bin"));
    // An empty name means the dialog was cancelled.
    if (target.isEmpty()) return;
    if (session.exportTo(target))
        inform(parent, "vault.export.ok");
    else
        warn(parent, "vault.export.fail");
}

void MainWindow::importVault()
{
    if (anon) return;
    QWidget* parent = vaultDialogParent();
    const QString source = QFileDialog::getOpenFileName(parent, I18n::tr(QStringLiteral("vault.import.title")));
    if (source.isEmpty()) return;
    VaultSession::Import import = session.readImport(source);
    if (import.error == VaultSession::ImportError::NotAVault) return warn(parent, "vault.import.badfile");
    if (import.error == VaultSession::ImportError::SameFile) return warn(parent, "vault.import.fail");

    // Replacing an existing vault needs an explicit Yes; closing the box counts as No.
    if (import.hadVault && QMessageBox::question(parent, I18n::tr(QStringLiteral("vault.import.title")),
                                                 I18n::tr(QStringLiteral("vault.import.confirm")),
                                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // When data is to be carried over, the current vault must be open before anything changes;
    // refusing the password leaves the files untouched.
    if (import.carryOver && !ensureVaultUnlocked()) return;
    // The backup comes first, so a failed unlock after installing can be undone with restore.
    if (!session.backUp(import)) return warn(parent, "vault.import.fail");
    // The interactive lock closes the manager and its prompts, so later messages go to the main
    // window.
    lockAll(true);
    parent = this;

    if (!session.install(import)) return warn(parent, "vault.import.fail");
    if (import.carryOver) {
        inform(parent, "vault.import.unlock");
        // The user must unlock the newly installed vault; refusing puts the backup back and says
        // so.
        if (!ensureVaultUnlocked()) {
            session.restore(import);
            return warn(parent, "vault.import.restored");
        }
        session.carryOver(import);
        // Home pages and bookmark buttons show vault data, so they are refreshed after the
        // carry-over.
        refreshHomePages();
        updateBookmarkButtons();
    }
    inform(parent, "vault.import.ok");
}

void MainWindow::tryAutofill(QWebEngineView* view)
{
    // Never prompts for a password on page load: a locked vault or either setting off means no
    // autofill.
    if (anon || !settings.savePasswords || !settings.autofillLogins || !vault.isUnlocked()) return;
    const QUrl url = view->url();
    const QList<SavedLogin> logins = vault.all();
    // Chooses among all saved logins for this address; null means none fits.
    const SavedLogin* match = LoginFill::pick(logins, url);
    if (!match) return;
    // The script is built from the saved login and is wiped once handed to the page.
    QString script = LoginFill::script(*match, url);
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld);
    CryptoBox::wipe(script);
}

void MainWindow::handleAuthentication(const QUrl& url, QAuthenticator* authenticator)
{
    // The engine reads an untouched authenticator as empty credentials and asks
    // again; a null one cancels the sign-in.
    if (anon || !settings.savePasswords || !ensureVaultUnlocked()) {
        *authenticator = QAuthenticator();
        return;
    }
    // The dialog shows the host asking for credentials.
    SignInDialog dialog(url.host(), this);
    // The vault can be locked while the dialog is open, so it is checked again before anything is
    // saved.
    if (dialog.exec() != QDialog::Accepted || !vault.isUnlocked()) {
        *authenticator = QAuthenticator();
        return;
    }
    QString user = dialog.user();
    QString password = dialog.password();
    authenticator->setUser(user);
    authenticator->setPassword(password);
    // An empty user name is still sent to the site but not stored.
    if (!user.isEmpty()) vault.upsert({url.host(), user, password});
    // Only the password copy is wiped; the user name is left as is.
    CryptoBox::wipe(password);
}
