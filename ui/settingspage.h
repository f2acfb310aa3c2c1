#pragma once

#include "storage/storeerror.h"
#include <QUrl>

#include <QWidget>

class BrowserProfile;
class ExtensionInfo;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class SaveThrottle;
class SwitchBox;
struct VeskSettings;

// The settings screen, shown in a tab of the window. Every change is applied
// and saved at once; there is no OK or Cancel. The page only reads the
// window's settings record; it asks the window to adopt a changed record, and
// for everything else it cannot do itself, through its signals.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    // settings and profile belong to the window and outlive the page; tor is
    // whether this is an Onionize window.
    SettingsPage(const VeskSettings& settings, const BrowserProfile& profile, bool tor, QWidget* parent = nullptr);

    // A pending edit of a block list is saved when the page goes.
    ~SettingsPage() override;

    // Copies every control into a copy of the settings record and hands it on
    // through settingsSaved.
    void persist();
    // The window reports every save of the page's changes: a failure shows at
    // the top of the page with its reason, and the edit stays in its field.
    void showSaveResult(bool saved, StoreError error);
    // Saves a block-list edit that still waits for its coalesced save.
    void flushEdits();
    void updateRestartHint();
    void updateSearchFields();
    void checkForUpdates();

    // "&" shown as such on a push button instead of marking a mnemonic.
    static QString buttonText(const QString& text);
    // Shows text in label, in the error style or as a plain hint.
    static void setStatus(QLabel* label, const QString& text, bool error);

    // Tests point the Tor release lookup and the update check at local
    // stand-ins; empty URLs restore the real addresses.
    static void setServiceUrlsForTests(const QUrl& torDownloadPage, const QUrl& latestRelease);

Q_SIGNALS:
    // The record with every control copied in: the window takes it over,
    // applies it to the profile and to itself, and saves it.
    void settingsSaved(const VeskSettings& settings);
    // A record that only needs saving (theme, download folder): the window
    // takes it over and saves it, without applying it.
    void settingsStored(const VeskSettings& settings);
    // The theme changed (Theme is already set): the window re-styles itself
    // and rebuilds this page.
    void themeChanged();
    // The language changed (I18n is already set): the window re-texts itself
    // and rebuilds this page.
    void languageChanged();
    void openUrlRequested(const QUrl& url);
    void unlockRequested();
    void wipeRequested();
    void masterPasswordChangeRequested();
    // The window hands these to its profile; the outcome comes back through
    // the profile's own signals.
    void extensionInstallRequested(const QString& path);
    void extensionRemoveRequested(const QString& id);

private:
    QFrame* addCard(QVBoxLayout* column, const QString& title, SwitchBox** titleSwitch = nullptr, bool on = false);
    SwitchBox* addToggle(QVBoxLayout* layout, const QString& title, bool on, const QString& description = QString());
    static QLabel* fieldLabel(const QString& text);
    static QFrame* divider();
    QLabel* hint(const QString& text);
    QPushButton* button(const QString& text, QWidget* parent);
    static QVBoxLayout* cardBody(QFrame* card);
    // A plain widget (margins 0, spacing 0) appended to the card, enabled
    // only while the switch is on.
    static QWidget* switchedBody(QFrame* card, SwitchBox* box);

    void buildLanguageSection(QVBoxLayout* column);
    void buildThemeSection(QVBoxLayout* column);
    void buildPrivacySection(QVBoxLayout* column);
    void buildPasswordsSection(QVBoxLayout* column);
    void buildBookmarksSection(QVBoxLayout* column);
    void buildSearchSection(QVBoxLayout* column);
    void buildFilesSection(QVBoxLayout* column);
    void buildPerformanceSection(QVBoxLayout* column);
    void buildVaultLockSection(QVBoxLayout* column);
    void buildExtensionsSection(QVBoxLayout* column);
    void buildExtensionsBody(QFrame* card);
    void refreshExtensionList();
    QWidget* extensionRow(const ExtensionInfo& info);
    // Edits enabledExtensions (the id once, at the end when on) and saves.
    void setExtensionEnabled(const QString& id, bool on);
    void askRemoveExtension(const QString& id, const QString& title);
    void offerExtensionRemoval();
    void buildTorSection(QVBoxLayout* column);
    void buildAboutSection(QVBoxLayout* column);
    void connectSaving();
    // Saves the record; a failure shows at the top of the page and the edit
    // stays in its field.
    void saveSettings();
    static QUrl torDownloadPage();
    static QUrl latestReleaseUrl();

    // The copy persist() fills from the controls.
    VeskSettings fromControls() const;

    const VeskSettings& settings;
    const BrowserProfile& profile;
    bool torWindow = false;

    SwitchBox* savePasswordsSwitch = nullptr;
    SwitchBox* autofillSwitch = nullptr;
    SwitchBox* bookmarksSwitch = nullptr;
    SwitchBox* showBookmarksSwitch = nullptr;
    SwitchBox* lockBookmarksSwitch = nullptr;
    SwitchBox* clearCookiesSwitch = nullptr;
    SwitchBox* clearCacheSwitch = nullptr;
    SwitchBox* blockPopupsSwitch = nullptr;
    SwitchBox* keepLoginsSwitch = nullptr;
    SwitchBox* httpsOnlySwitch = nullptr;
    SwitchBox* veskFilterSwitch = nullptr;
    SwitchBox* ubolSwitch = nullptr;
    SwitchBox* lowRamSwitch = nullptr;
    SwitchBox* extensionsSwitch = nullptr;
    SwitchBox* lockOnSleepSwitch = nullptr;
    QPlainTextEdit* filterExtraEdit = nullptr;
    QPlainTextEdit* filterAllowEdit = nullptr;
    SaveThrottle* editSaves = nullptr;
    QComboBox* searchPicker = nullptr;
    QWidget* customSearchBox = nullptr;
    QLineEdit* searchUrlEdit = nullptr;
    QLabel* searchFallbackHint = nullptr;
    QPushButton* chooseFolderButton = nullptr;
    QLabel* downloadDirLabel = nullptr;
    QSpinBox* autoLockBox = nullptr;
    QLabel* extensionStatus = nullptr;
    QVBoxLayout* extensionList = nullptr;
    QLabel* keepLoginsHint = nullptr;
    QLabel* lowRamHint = nullptr;
    bool lowEndRunning = false;
    QPushButton* updateButton = nullptr;
    QLabel* updateStatus = nullptr;
    QLabel* saveError = nullptr;
};
