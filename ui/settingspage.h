#pragma once

#include <QUrl>
#include <QWidget>

class BrowserProfile;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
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

    // Copies every control into a copy of the settings record and hands it on
    // through settingsSaved.
    void persist();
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
    void buildTorSection(QVBoxLayout* column);
    void buildAboutSection(QVBoxLayout* column);
    void connectSaving();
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
    QComboBox* searchPicker = nullptr;
    QWidget* customSearchBox = nullptr;
    QLineEdit* searchUrlEdit = nullptr;
    QLabel* searchFallbackHint = nullptr;
    QPushButton* chooseFolderButton = nullptr;
    QLabel* downloadDirLabel = nullptr;
    QSpinBox* autoLockBox = nullptr;
    QLabel* keepLoginsHint = nullptr;
    QLabel* lowRamHint = nullptr;
    bool lowEndRunning = false;
    QPushButton* updateButton = nullptr;
    QLabel* updateStatus = nullptr;
};
