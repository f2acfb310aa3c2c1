/*
 * Controls the toolbar action for extensions. setupExtensions ties the profile's extension signals
 * to updateExtensionButton. That function shows the action only while extensions are allowed,
 * switched on and at least one is active, and it closes an open popup when the action hides. Each
 * click builds a new menu from the active extensions. Choosing an entry opens its action page in a
 * single ExtensionPopup, which replaces any earlier one.
 */
#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "browser/extensionmanager.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "window/extensionpopup.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QWebEngineView>

// The toolbar button that lists the active extensions, and the popup that
// shows an extension's action page. Extensions never run in an anonymous or
// Onionize window, nor in a profile that lives only in memory.

bool MainWindow::extensionsAllowed() const
{
    return !anon && !tor && profile.supportsExtensions();
}

void MainWindow::setupExtensions()
{
    // In a window where extensions are not allowed nothing is connected, so profile changes never
    // update its button.
    if (!extensionsAllowed()) return;
    connect(&profile, &BrowserProfile::extensionsChanged, this, &MainWindow::updateExtensionButton);
    connect(&profile, &BrowserProfile::extensionStateChanged, this, &MainWindow::updateExtensionButton);
}

void MainWindow::updateExtensionButton()
{
    if (!extensionAction) return;
    const bool visible = extensionsAllowed() && settings.extensionsOn && !profile.activeExtensions().isEmpty();
    extensionAction->setVisible(visible);
    if (!visible && extensionPopup) extensionPopup->close();
}

QMenu* MainWindow::extensionMenu()
{
    // The nullptr tells showExtensionMenu to show nothing.
    if (!extensionsAllowed()) return nullptr;
    auto* menu = new QMenu(this);
    const QList<ExtensionInfo> active = profile.activeExtensions();
    for (const ExtensionInfo& info : active) {
        // A name from a manifest: "&" is a character here, not a mnemonic.
        QString label = info.name().isEmpty() ? info.id() : info.name();
        // For example "Tom & Jerry" becomes "Tom && Jerry", which shows one ampersand.
        label.replace(QLatin1Char('&'), QLatin1String("&&"));
        const QUrl popup = info.actionPopupUrl();
        if (popup.isEmpty()) {
            // An extension without an action page still appears, but as a disabled entry.
            menu->addAction(I18n::tr("ext.nopopup").arg(label))->setEnabled(false);
            continue;
        }
        connect(menu->addAction(label), &QAction::triggered, this, [this, popup] { openExtensionPopup(popup); });
    }
    // The separator appears only when extension entries sit above "manage".
    if (!active.isEmpty()) menu->addSeparator();
    connect(menu->addAction(I18n::tr("ext.manage")), &QAction::triggered, this, [this] { showSettings(); });
    return menu;
}

void MainWindow::showExtensionMenu()
{
    // Guarded, since the menu's parent window could delete it while exec runs.
    QPointer<QMenu> menu = extensionMenu();
    if (!menu) return;
    // Opens at the button's bottom-left corner.
    menu->exec(extensionBtn->mapToGlobal(QPoint(0, extensionBtn->height())));
    if (menu) menu->deleteLater();
}

void MainWindow::openExtensionPopup(const QUrl& url)
{
    if (!extensionsAllowed() || !url.isValid()) return;
    // Deletes any earlier popup; deleting a null pointer does nothing.
    delete extensionPopup.data();
    auto* popup = new ExtensionPopup(profile.webProfile, extensionBtn, this);
    connect(popup, &ExtensionPopup::openInTab, this, [this](const QUrl& target) { createTabView()->load(target); });
    popup->load(url);
    popup->place();
    extensionPopup = popup;
    popup->show();
}
