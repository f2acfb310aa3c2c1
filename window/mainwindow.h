#pragma once

#include "browser/browserprofile.h"
#include "storage/bookmarkstore.h"
#include "storage/passwordstore.h"
#include "storage/settingsstore.h"
#include "storage/vesksettings.h"
#include "tor/torcontrol.h"
#include "tor/torexitprobe.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QAuthenticator;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QNetworkAccessManager;
class QPoint;
class OnionRoutePanel;
class QProcessEnvironment;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTabWidget;
class QTimer;
class QToolBar;
class QWebEngineDownloadRequest;
class QWebEngineView;

// The browser window: one per process. Feature Parts live in the
// mainwindow_<feature>.cpp files beside this one.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(bool anon, bool tor, QWidget* parent = nullptr);
    ~MainWindow() override;

    QWebEngineView* currentView() const;
    QWebEngineView* createTabView();
    void addTab(const QUrl& url);
    void closeTab(int index);
    void closeCurrentTab();
    QUrl startPage() const;

    // Address bar and navigation.
    void navigate();
    QUrl searchUrl(const QString& text) const;
    QString searchTemplate() const;
    void updateAddressBar(const QUrl& url);
    bool httpsOnly() const;

    // Find in page, zoom, mute and printing, for the current tab.
    void showFindBar();
    void zoomBy(double step);
    void resetZoom();
    void printToPdf();

    // The right-click menu of a page: built apart from being shown, so it can
    // be inspected without running a menu loop.
    QMenu* pageMenu(QWebEngineView* view);
    void showPageMenu(QWebEngineView* view, const QPoint& pos);

    // Re-applies the theme to the window and its pages after a change.
    void applyTheme();

    // The vault gate and locking.
    bool ensureVaultUnlocked();
    bool unlockVault();
    void unlockFromPage();
    void lockVault();
    void applyVaultSettings();

    // Password manager.
    void showPasswordVault();
    void changeMasterPassword();
    void exportVault();
    void importVault();

    // Bookmarks, the new-tab page's pins, and clearing site data.
    void toggleBookmark();
    void showBookmarks();
    void fillHomeBookmarks(QWebEngineView* view);
    void refreshHomePages();
    void wipeNow();

    // The settings tab: at most one, rebuilt after a language, theme or lock change.
    void showSettings();
    void refreshSettings();
    void rebuildSettingsTabIfOpen();
    // What the settings page calls after it saved a change (and applyLowRam below).
    void updateBookmarkButtons();
    void updateExtensionButton();

    // Onionize.
    void onionizeCurrentTab();
    void checkTorStatus();
    void showOnionRoute();
    void runTorProbe();
    void readCircuit();
    OnionRoutePanel* onionRoutePanel() const { return routePanel; }
    // Tests shorten the pause between failed exit probes.
    static void setTorProbeRetryDelay(int ms);

    // Starts the Onionize process detached; tests put a stand-in here. Returns
    // whether the process started.
    using DetachedStart =
        std::function<bool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)>;
    static void setDetachedStart(DetachedStart start);

    // Only the program's own qrc pages may ask for Onionize by title or URL.
    static bool isOnionizeToggle(QWebEngineView* view, const QString& title);
    static bool isOnionizePage(const QUrl& url);

    // Re-texts the window after a language change (I18n::setLanguage).
    void applyLanguageUi();

    // Low-RAM mode: brings the window in line with the setting (the settings
    // page calls it after saving); one pass of freezing and discarding hidden tabs.
    void applyLowRam();
    void updateLifecycles();

    // Window-wide state other feature files and tests read.
    bool isAnon() const { return anon; }
    bool isTor() const { return tor; }
    QTabWidget* tabWidget() const { return tabs; }
    const VeskSettings& currentSettings() const { return settings; }
    BrowserProfile& browserProfile() { return profile; }
    PasswordStore& passwordStore() { return vault; }
    BookmarkStore& bookmarkStore() { return bookmarks; }

public Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onScreenLockChanged(bool active);
    void onSessionLock();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void setupUi();
    void wireView(QWebEngineView* view);
    void onTabChanged(int index);
    void updateLoadBar(QWebEngineView* view);
    void updateWindowTitle(const QString& title);
    void setTabIcon(QWebEngineView* view, const QIcon& icon);
    QString appName() const;
    void updateNavButtons(QWebEngineView* view);
    void setToolVisible(QWidget* widget, bool visible, QToolBar* toolbar = nullptr);
    void startOnionize();
    void stopOnionize();
    void cycleTab(int step);

    // Hooks of the feature files; each does nothing until its feature lands.
    void setupShortcuts();
    void updateZoomLabel();
    void toggleMute();
    void findNext();
    void findPrev();
    void reloadFind();
    void hideFindBar();
    void setupAutoLock();
    void resetIdleTimer();
    void onVaultUnlocked();
    void lockAll(bool interactive);
    void closeSecretDialogs();
    QWidget* vaultDialogParent();
    void tryAutofill(QWebEngineView* view);
    void handleAuthentication(const QUrl& url, QAuthenticator* authenticator);
    bool bookmarksReady();
    void showExtensionMenu();
    void handleDownload(QWebEngineDownloadRequest* request);

    SettingsStore store;
    VeskSettings settings;
    // Every download of this window by the engine's id: its current request, its
    // row, and while it runs the file it will write. Declared before `profile`:
    // a profile going away cancels its downloads, and their last signals read it.
    struct DownloadRow
    {
        QWebEngineDownloadRequest* request = nullptr;
        QListWidgetItem* row = nullptr;
        QString target;
    };
    QHash<quint32, DownloadRow> downloads;
    BrowserProfile profile;
    PasswordStore vault;
    BookmarkStore bookmarks;
    bool anon = false;
    bool tor = false;

    QTimer* lifecycleTimer = nullptr;
    QTimer* idleTimer = nullptr;
    QElapsedTimer idleClock;
    bool askingMasterPassword = false;

    QToolBar* toolbarRow = nullptr;
    QLineEdit* urlBar = nullptr;
    QPushButton* backBtn = nullptr;
    QPushButton* forwardBtn = nullptr;
    QPushButton* reloadBtn = nullptr;
    QPushButton* newTabBtn = nullptr;
    QPushButton* bookmarkBtn = nullptr;
    QPushButton* bookmarksBtn = nullptr;
    QPushButton* passwordsBtn = nullptr;
    QPushButton* settingsBtn = nullptr;
    QPushButton* extensionBtn = nullptr;
    QAction* extensionAction = nullptr;
    QPushButton* muteBtn = nullptr;
    QPushButton* onionBtn = nullptr;
    QLabel* zoomLabel = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* findBar = nullptr;
    QLineEdit* findEdit = nullptr;
    QShortcut* findEscape = nullptr;
    // Ctrl+D and Ctrl+Shift+B, armed only while bookmarks are on.
    QShortcut* bookmarkKey = nullptr;
    QShortcut* bookmarksKey = nullptr;
    QProgressBar* loadBar = nullptr;
    QLabel* torStatusLabel = nullptr;
    QWidget* downloadBar = nullptr;
    QListWidget* downloadList = nullptr;
    QPointer<QWidget> extensionPopup;

    // Onionize status and route.
    OnionRoutePanel* routePanel = nullptr;
    QNetworkAccessManager* torNetwork = nullptr;
    TorExitInfo lastExit;
    TorControl::Circuit lastCircuit;
    bool circuitReading = false;
    bool torProbing = false;
    int torProbeAttempts = 0;
};
