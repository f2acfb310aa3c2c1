/*
 * Opens the settings page as a tab and applies what it saves. showSettings either switches to the
 * existing tab, found by object name, or builds a scroll area around a SettingsPage and wires its
 * signals to the window, the profile and the store. settingsSaved applies and stores the whole
 * settings object and then runs only the follow-ups whose fields changed, while settingsStored
 * only stores. refreshSettings and rebuildSettingsTabIfOpen both remove the old tab and call
 * showSettings, which appends a new one.
 */
#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "storage/settingsstore.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/settingspage.h"
#include "ui/theme.h"

#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Object name that marks the settings tab; settingsTabIndex finds it by this name alone.
const char kSettingsTab[] = "settingsPage";

// Linear search over the tabs; returns -1 when none carries the name.
int settingsTabIndex(const QTabWidget* tabs)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->objectName() == QLatin1String(kSettingsTab)) return i;
    return -1;
}

} // namespace

void MainWindow::showSettings()
{
    // Reuses an open settings tab instead of adding a second one.
    const int open = settingsTabIndex(tabs);
    if (open >= 0) {
        tabs->setCurrentIndex(open);
        return;
    }
    auto* scroll = new QScrollArea(tabs);
    scroll->setObjectName(QLatin1String(kSettingsTab));
    // The page follows the tab's width, so horizontal scrolling is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Theme::setStyle(scroll, Theme::styleSheet(QStringLiteral(":/styles/settingsscroll.qss")));
    auto* page = new SettingsPage(settings, profile, tor, tabs);
    connect(page, &SettingsPage::settingsSaved, this, [this, page](const VeskSettings& changed) {
        // The old values are kept so the checks below run only for fields that changed.
        const VeskSettings before = settings;
        settings = changed;
        // The profile gets the new settings before saving, so they stay in effect this session
        // even when the save fails.
        profile.apply(settings);
        const bool saved = store.save(settings);
        page->showSaveResult(saved, store.error());
        updateBookmarkButtons();
        applyLowRam();
        updateExtensionButton();
        // Every block-list save passes here: the bookmarks are re-read (and
        // their key derived again) only when their lock changed.
        if (before.lockBookmarks != settings.lockBookmarks) {
            // applyVaultSettings already resets the idle timer when the vault is open and
            // refreshes the home pages, so the checks below are skipped.
            applyVaultSettings();
            return;
        }
        // A new period restarts the auto-lock timer with the new number of minutes.
        if (before.autoLockMinutes != settings.autoLockMinutes) resetIdleTimer();
        if (before.bookmarksEnabled != settings.bookmarksEnabled ||
            before.showBookmarksOnHome != settings.showBookmarksOnHome)
            refreshHomePages();
    });
    // Stores without applying to the profile or running any follow-up.
    connect(page, &SettingsPage::settingsStored, this, [this, page](const VeskSettings& changed) {
        settings = changed;
        const bool saved = store.save(settings);
        page->showSaveResult(saved, store.error());
    });
    connect(page, &SettingsPage::themeChanged, this, [this] {
        applyTheme();
        refreshSettings();
    });
    connect(page, &SettingsPage::languageChanged, this, &MainWindow::refreshSettings);
    connect(page, &SettingsPage::openUrlRequested, this, &MainWindow::addTab);
    connect(page, &SettingsPage::unlockRequested, this, &MainWindow::unlockVault);
    connect(page, &SettingsPage::wipeRequested, this, &MainWindow::wipeNow);
    connect(page, &SettingsPage::masterPasswordChangeRequested, this, &MainWindow::changeMasterPassword);
    // Extension requests go straight to the profile, not through the window.
    connect(page, &SettingsPage::extensionInstallRequested, &profile, &BrowserProfile::installExtension);
    connect(page, &SettingsPage::extensionRemoveRequested, &profile, &BrowserProfile::removeExtension);
    scroll->setWidget(page);
    // addTab appends at the end; rebuildSettingsTabIfOpen relies on that.
    const int index =
        tabs->addTab(scroll, Theme::icon(QStringLiteral(":/icons/settings.svg")), I18n::tr(QStringLiteral("settings")));
    tabs->setCurrentIndex(index);
}

// After a language or theme change: the page is built anew, as the last tab.
void MainWindow::refreshSettings()
{
    // The language is applied first, so the rebuilt page uses the new strings.
    applyLanguageUi();
    const int open = settingsTabIndex(tabs);
    if (open >= 0) {
        QWidget* old = tabs->widget(open);
        tabs->removeTab(open);
        // deleteLater, because the signal that led here can come from this very page.
        old->deleteLater();
    }
    // No settings tab is left now, so showSettings builds one and selects it.
    showSettings();
}

// Rebuilds the settings tab in place, so it shows the new lock state without
// moving or taking the focus.
void MainWindow::rebuildSettingsTabIfOpen()
{
    if (!tabs) return;
    const int index = settingsTabIndex(tabs);
    if (index < 0) return;
    // Taken before removal, since removing the current tab changes the selection.
    QWidget* current = tabs->currentWidget();
    QWidget* old = tabs->widget(index);
    tabs->removeTab(index);
    old->deleteLater();
    showSettings();
    // showSettings appended the new tab; it moves back to the old place. With settings at index 1
    // of 4 tabs: after removal 3 remain, the new tab lands at 3 and moves to 1.
    tabs->tabBar()->moveTab(tabs->count() - 1, index);
    // When settings itself was current, the new tab stays selected as showSettings left it.
    if (current && current != old) tabs->setCurrentWidget(current);
}

void MainWindow::flushSettingsEdits()
{
    if (!tabs) return;
    // findChildren searches recursively, so it reaches pages inside their scroll areas.
    const auto pages = tabs->findChildren<SettingsPage*>();
    for (SettingsPage* page : pages)
        page->flushEdits();
}
