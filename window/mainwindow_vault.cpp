#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "storage/cryptobox.h"
#include "storage/passwordstore.h"
#include "storage/vaultsession.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "window/autolock.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QWebEngineView>

namespace {

constexpr int kMinPasswordLength = 8;

// Every window that shows decrypted vault data; an interactive lock closes them all.
const char* const kSecretDialogs[] = {"vaultDialog", "bookmarksDialog", "signInDialog"};

void warn(QWidget* parent, const char* key)
{
    QMessageBox::warning(parent, I18n::tr(QStringLiteral("vault")), I18n::tr(QLatin1String(key)));
}

// Key derivation blocks the event loop for a moment; the cursor says so.
template <typename Work> bool withWaitCursor(Work work)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = work();
    QApplication::restoreOverrideCursor();
    return ok;
}

} // namespace

bool MainWindow::ensureVaultUnlocked()
{
    // Anonymous and Onionize windows never open the vault: nothing would lock it again.
    if (anon) return false;
    if (vault.isUnlocked()) return true;
    // A second caller (a sign-in request from another tab) waits for the open prompt's answer.
    if (askingMasterPassword) return false;

    const bool exists = vault.exists();
    const QString label =
        exists ? I18n::tr(QStringLiteral("vault.master"))
               : I18n::tr(QStringLiteral("vault.create")) + QLatin1Char('\n') + I18n::tr(QStringLiteral("vault.new"));
    bool ok = false;
    askingMasterPassword = true;
    QString password =
        QInputDialog::getText(this, I18n::tr(QStringLiteral("vault")), label, QLineEdit::Password, QString(), &ok);
    askingMasterPassword = false;
    if (!ok || password.isEmpty()) {
        CryptoBox::wipe(password);
        return false;
    }

    if (exists) {
        const bool opened = withWaitCursor([&] { return vault.unlock(password); });
        CryptoBox::wipe(password);
        if (!opened) {
            warn(this, "vault.wrong");
            return false;
        }
    } else {
        if (password.size() < kMinPasswordLength) {
            CryptoBox::wipe(password);
            warn(this, "vault.short");
            return false;
        }
        const bool created = withWaitCursor([&] { return vault.create(password); });
        CryptoBox::wipe(password);
        if (!created) {
            warn(this, "vault.create.fail");
            return false;
        }
    }
    onVaultUnlocked();
    return vault.isUnlocked();
}

bool MainWindow::unlockVault()
{
    return ensureVaultUnlocked();
}

void MainWindow::unlockFromPage()
{
    if (anon || !ensureVaultUnlocked()) return;
    refreshHomePages();
}

void MainWindow::onVaultUnlocked()
{
    if (anon) return;
    const bool sensitiveWasLocked = settings.sensitiveLocked;
    if (session.openSettings()) profile.apply(settings);
    session.openBookmarks();
    updateBookmarkButtons();
    refreshHomePages();
    if (!autoLock) setupAutoLock();
    resetIdleTimer();
    if (sensitiveWasLocked && !settings.sensitiveLocked && tabs) rebuildSettingsTabIfOpen();
}

void MainWindow::lockAll(bool interactive)
{
    // A block list still being typed is saved (sealed) before its key goes.
    flushSettingsEdits();
    const bool wasUnlocked = vault.isUnlocked();
    const bool sensitiveWasLocked = settings.sensitiveLocked;
    session.lock();
    if (autoLock) autoLock->stop();
    if (!interactive || !wasUnlocked) return;

    closeSecretDialogs();
    updateBookmarkButtons();
    refreshHomePages();
    if (!sensitiveWasLocked && settings.sensitiveLocked && tabs) rebuildSettingsTabIfOpen();
}

// Closes prompts opened from a secret window first, so their nested event
// loops end before the window's own.
void MainWindow::closeSecretDialogs()
{
    QList<QPointer<QDialog>> open;
    for (QDialog* dialog : findChildren<QDialog*>()) {
        for (const char* name : kSecretDialogs)
            if (dialog->objectName() == QLatin1String(name)) open << dialog;
    }
    for (const QPointer<QDialog>& dialog : open) {
        if (!dialog) continue;
        const QList<QDialog*> inner = dialog->findChildren<QDialog*>();
        for (auto it = inner.crbegin(); it != inner.crend(); ++it)
            (*it)->reject();
        dialog->reject();
    }
}

void MainWindow::lockVault()
{
    lockAll(true);
    QMessageBox::information(this, I18n::tr(QStringLiteral("vault")), I18n::tr(QStringLiteral("vault.locked")));
}

void MainWindow::applyVaultSettings()
{
    if (anon) return;
    if (vault.isUnlocked()) {
        session.openBookmarks();
        resetIdleTimer();
    } else if (autoLock) {
        autoLock->stop();
    }
    updateBookmarkButtons();
    refreshHomePages();
}

void MainWindow::resetIdleTimer()
{
    if (autoLock) autoLock->restart(vault.isUnlocked(), settings.autoLockMinutes);
}

// Locking on idle, sleep or a locked screen only matters while the vault is
// open, so the watch starts with the first unlock: its connections to the
// buses (the system bus's is made while the window's thread waits) stay out
// of the first window's start.
void MainWindow::setupAutoLock()
{
    autoLock = new AutoLock(this);
    connect(autoLock, &AutoLock::idle, this, [this] { lockAll(true); });
    connect(autoLock, &AutoLock::away, this, [this] {
        if (settings.lockOnSleep) lockAll(true);
    });
}
