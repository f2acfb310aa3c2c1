#include "window/mainwindow.h"

#include "storage/cryptobox.h"
#include "storage/privatepaths.h"
#include "ui/i18n.h"
#include "window/pagescripts.h"
#include "window/passwordmanagerdialog.h"
#include "window/signindialog.h"

#include <QApplication>
#include <QAuthenticator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <sys/stat.h>

namespace {

constexpr int kMinPasswordLength = 8;
// Far above any real vault; keeps a wrongly chosen huge file out of memory.
constexpr qint64 kMaxVaultBytes = 16 * 1024 * 1024;

const QString kImportBackupSuffix = QStringLiteral(".before-import.bak");

void inform(QWidget* parent, const char* key)
{
    QMessageBox::information(parent, I18n::tr(QStringLiteral("vault")), I18n::tr(QLatin1String(key)));
}

void warn(QWidget* parent, const char* key)
{
    QMessageBox::warning(parent, I18n::tr(QStringLiteral("vault")), I18n::tr(QLatin1String(key)));
}

// Whether two paths name one file, also through links (symbolic or hard).
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa = {};
    struct stat sb = {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The whole file, or an empty array when it is missing, unreadable or too big.
QByteArray readVaultFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxVaultBytes) return {};
    return file.read(kMaxVaultBytes + 1);
}

bool restoreVault(const QString& vaultPath, const QString& backup)
{
    bool ok = true;
    if (backup.isEmpty())
        ok = !QFile::exists(vaultPath) || QFile::remove(vaultPath);
    else
        ok = CryptoBox::writeAtomic(vaultPath, CryptoBox::readAll(backup));
    PrivatePaths::restrictFile(vaultPath);
    return ok;
}

// A saved host may carry a port ("example.org:8443"); without one it stands
// for the default https port only.
bool loginMatches(const QString& saved, const QString& pageHost, int pagePort)
{
    QString host = saved;
    int port = 443;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && host.indexOf(QLatin1Char(':')) == colon) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        if (ok) {
            port = p;
            host.truncate(colon);
        }
    }
    return port == pagePort && host.compare(pageHost, Qt::CaseInsensitive) == 0;
}

// Fills the user name and password into the login form of the main frame,
// but only while the document is still the https page the login is for. The
// user field is the nearest text or e-mail field before the password field in
// the same form, preferring one marked as a user name.
const char kFillScript[] = R"JS((function (user, pass, origin) {
  if (location.origin !== origin) return;
  var pw = document.querySelector('input[type=password]');
  if (!pw) return;
  var scope = pw.form ? Array.prototype.slice.call(pw.form.elements)
      : Array.prototype.filter.call(document.querySelectorAll('input'), function (e) { return !e.form; });
  var before = scope.slice(0, scope.indexOf(pw));
  var textual = function (e) { return e.tagName === 'INPUT' && (e.type === 'text' || e.type === 'email'); };
  var named = function (e) {
    return e.type === 'email' || (e.getAttribute('autocomplete') || '').toLowerCase() === 'username' ||
        (e.getAttribute('name') || '').toLowerCase().indexOf('user') >= 0;
  };
  var field = null, nearest = null;
  for (var i = before.length - 1; i >= 0; --i) {
    if (!textual(before[i])) continue;
    if (!nearest) nearest = before[i];
    if (named(before[i])) { field = before[i]; break; }
  }
  field = field || nearest;
  var put = function (el, value) {
    el.value = value;
    el.dispatchEvent(new Event('input', {bubbles: true}));
  };
  if (field) put(field, user);
  put(pw, pass);
}))JS";

} // namespace

// Prompts opened from the password manager belong to it, so that a lock closes them too.
QWidget* MainWindow::vaultDialogParent()
{
    auto* manager = findChild<QDialog*>(QStringLiteral("vaultDialog"));
    return manager && manager->isVisible() ? manager : static_cast<QWidget*>(this);
}

void MainWindow::showPasswordVault()
{
    if (anon) return;
    if (!settings.savePasswords) {
        QMessageBox::information(this, I18n::tr(QStringLiteral("settings.passwords")),
                                 I18n::tr(QStringLiteral("vault.disabled")));
        return;
    }
    if (!ensureVaultUnlocked()) return;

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
    delete manager;
}

void MainWindow::changeMasterPassword()
{
    if (!ensureVaultUnlocked()) return;
    QWidget* parent = vaultDialogParent();
    const QString title = I18n::tr(QStringLiteral("vault.change.btn"));
    bool ok = false;
    QString current = QInputDialog::getText(parent, title, I18n::tr(QStringLiteral("vault.current")),
                                            QLineEdit::Password, QString(), &ok);
    QString fresh;
    QString repeat;
    const auto wipeAll = [&] {
        CryptoBox::wipe(current);
        CryptoBox::wipe(fresh);
        CryptoBox::wipe(repeat);
    };
    if (!ok) return wipeAll();
    fresh = QInputDialog::getText(parent, title, I18n::tr(QStringLiteral("vault.new")), QLineEdit::Password, QString(),
                                  &ok);
    if (!ok) return wipeAll();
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

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool changed = vault.changeMasterPassword(current, fresh);
    QApplication::restoreOverrideCursor();
    wipeAll();
    if (changed)
        inform(parent, "vault.change.ok");
    else
        warn(parent, "vault.change.fail");
}

void MainWindow::exportVault()
{
    QWidget* parent = vaultDialogParent();
    const QString target = QFileDialog::getSaveFileName(parent, I18n::tr(QStringLiteral("vault.export.title")),
                                                        QStringLiteral("vault.bin"));
    if (target.isEmpty()) return;
    // Writing onto the vault itself (or a link to it) would destroy it.
    const QByteArray bytes = readVaultFile(vault.path());
    bool ok = !bytes.isEmpty() && !sameFile(target, vault.path());
    if (ok) {
        // Replaced only once the copy is complete; a failed write leaves the
        // user's existing file as it was.
        QSaveFile file(target);
        ok = file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
             file.write(bytes) == bytes.size() && file.commit();
    }
    if (ok)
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
    const QByteArray bytes = readVaultFile(source);
    if (!PasswordStore::looksLikeVault(bytes)) return warn(parent, "vault.import.badfile");
    if (sameFile(source, vault.path())) return warn(parent, "vault.import.fail");

    const bool hadVault = vault.exists();
    if (hadVault && QMessageBox::question(parent, I18n::tr(QStringLiteral("vault.import.title")),
                                          I18n::tr(QStringLiteral("vault.import.confirm")),
                                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const bool carryOver = hadVault && (bookmarks.isEncrypted() || store.hasSealed());
    if (carryOver && !ensureVaultUnlocked()) return;
    const QList<Bookmark> kept = bookmarks.all();

    QString backup;
    if (hadVault) {
        backup = CryptoBox::backupCopy(vault.path(), kImportBackupSuffix);
        if (backup.isEmpty()) return warn(parent, "vault.import.fail");
    }
    lockAll(true);
    parent = this;

    if (!CryptoBox::writeAtomic(vault.path(), bytes)) {
        restoreVault(vault.path(), backup);
        return warn(parent, "vault.import.fail");
    }
    PrivatePaths::restrictFile(vault.path());

    if (carryOver) {
        inform(parent, "vault.import.unlock");
        if (!ensureVaultUnlocked()) {
            restoreVault(vault.path(), backup);
            return warn(parent, "vault.import.restored");
        }
        for (const Bookmark& b : kept)
            bookmarks.add(b);
        refreshHomePages();
        updateBookmarkButtons();
    }
    inform(parent, "vault.import.ok");
}

void MainWindow::tryAutofill(QWebEngineView* view)
{
    if (anon || !settings.savePasswords || !settings.autofillLogins || !vault.isUnlocked()) return;
    const QUrl url = view->url();
    if (url.scheme() != QLatin1String("https")) return;
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) return;
    const int port = url.port(443);

    const QList<SavedLogin> logins = vault.all();
    const SavedLogin* match = nullptr;
    for (const SavedLogin& login : logins) {
        if (!loginMatches(login.host, host, port)) continue;
        if (match) return; // several users for this site: the user picks
        match = &login;
    }
    if (!match) return;

    QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (origin.port() == 443) origin.setPort(-1);
    // Concatenated, never substituted: a user name must not be able to pull
    // the password (or anything else) into another place in the script.
    QString script = QLatin1String(kFillScript) + QLatin1Char('(') + jsString(match->user) + QLatin1Char(',') +
                     jsString(match->password) + QLatin1Char(',') + jsString(origin.toString(QUrl::FullyEncoded)) +
                     QStringLiteral(");");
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
    SignInDialog dialog(url.host(), this);
    if (dialog.exec() != QDialog::Accepted || !vault.isUnlocked()) {
        *authenticator = QAuthenticator();
        return;
    }
    QString user = dialog.user();
    QString password = dialog.password();
    authenticator->setUser(user);
    authenticator->setPassword(password);
    if (!user.isEmpty()) vault.upsert({url.host(), user, password});
    CryptoBox::wipe(password);
}
