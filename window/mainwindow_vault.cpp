#include "window/mainwindow.h"

#include "storage/cryptobox.h"
#include "storage/securekey.h"
#include "ui/i18n.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

namespace {

constexpr int kMinPasswordLength = 8;
constexpr int kIdleRestartThrottleMs = 1000;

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
    SecureKey key;
    if (vault.subkey(QByteArrayLiteral("vesk/settings"), key) && store.unlockSensitive(key, settings))
        profile.apply(settings);
    if (vault.subkey(QByteArrayLiteral("vesk/bookmarks"), key)) bookmarks.unlock(key, settings.lockBookmarks);
    key.clear();
    updateBookmarkButtons();
    refreshHomePages();
    resetIdleTimer();
    if (sensitiveWasLocked && !settings.sensitiveLocked && tabs) rebuildSettingsTabIfOpen();
}

void MainWindow::lockAll(bool interactive)
{
    // A block list still being typed is saved (sealed) before its key goes.
    flushSettingsEdits();
    const bool wasUnlocked = vault.isUnlocked();
    const bool sensitiveWasLocked = settings.sensitiveLocked;
    vault.lock();
    bookmarks.lock();
    store.lockSensitive(settings);
    if (idleTimer) idleTimer->stop();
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
        SecureKey key;
        if (vault.subkey(QByteArrayLiteral("vesk/bookmarks"), key)) bookmarks.unlock(key, settings.lockBookmarks);
        key.clear();
        resetIdleTimer();
    } else if (idleTimer) {
        idleTimer->stop();
    }
    updateBookmarkButtons();
    refreshHomePages();
}

void MainWindow::resetIdleTimer()
{
    if (!idleTimer) return;
    if (vault.isUnlocked() && settings.autoLockMinutes > 0) {
        idleTimer->setInterval(settings.autoLockMinutes * 60000);
        idleTimer->start();
        idleClock.restart();
    } else {
        idleTimer->stop();
    }
}

void MainWindow::setupAutoLock()
{
    idleTimer = new QTimer(this);
    idleTimer->setObjectName(QStringLiteral("idleTimer"));
    idleTimer->setSingleShot(true);
    connect(idleTimer, &QTimer::timeout, this, [this] { lockAll(true); });
    qApp->installEventFilter(this);

    // The bus checks the sender against the current owner of login1, so no
    // other program on the bus can pose as it.
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        const QString login1 = QStringLiteral("org.freedesktop.login1");
        system.connect(login1, QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        system.connect(login1, QString(), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"),
                       this, SLOT(onSessionLock()));
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        const std::pair<const char*, const char*> savers[] = {
            {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
            {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
            {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"}};
        for (const auto& [path, interface] : savers)
            session.connect(QString(), QLatin1String(path), QLatin1String(interface), QStringLiteral("ActiveChanged"),
                            this, SLOT(onScreenLockChanged(bool)));
    }
}

bool MainWindow::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (idleTimer && idleTimer->isActive() &&
            (!idleClock.isValid() || idleClock.elapsed() > kIdleRestartThrottleMs)) {
            idleClock.restart();
            idleTimer->start();
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(object, event);
}

void MainWindow::onPrepareForSleep(bool start)
{
    if (start && settings.lockOnSleep) lockAll(true);
}

void MainWindow::onScreenLockChanged(bool active)
{
    if (active && settings.lockOnSleep) lockAll(true);
}

void MainWindow::onSessionLock()
{
    if (settings.lockOnSleep) lockAll(true);
}
