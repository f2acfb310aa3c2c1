#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class AutoLock;
class BookmarkStore;
class BrowserProfile;
class DownloadBar;
class LoadBar;
class FindBar;
class OnionRoutePanel;
class OnionStatusLine;
class PasswordStore;
class SettingsStore;
class VaultSession;
struct VeskSettings;
class QAction;
class QAuthenticator;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QProcessEnvironment;
class QPushButton;
class QShortcut;
class QTabWidget;
class QTimer;
class QToolBar;
class QWebEngineView;

// The browser window: one per process. Its features live in the
// mainwindow_<feature>.cpp files beside this one; a feature with state of its
// own (the find and download bars, the Onionize status line, auto-lock, the
// vault session) is a small class that the window builds and wires up.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(bool anon, bool tor, QWidget* parent = nullptr);
    ~MainWindow() override;
    // The application's icon, decoded once; also the built-in pages' tab icon.
    static QIcon appIcon();
    // The toolbar's icons and the size they show at, for drawing them ahead of the first window.
    static QStringList toolbarIcons();
    static QSize toolbarIconSize();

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
    // Saves what the settings tab still holds back (a block list being typed).
    void flushSettingsEdits();
    // What the settings page calls after it saved a change (and applyLowRam below).
    void updateBookmarkButtons();
    void updateExtensionButton();

    // Extensions: the toolbar button's menu (built apart from being shown, so
    // it can be inspected without running a menu loop; null where extensions
    // never run) and the popup with an extension's action page.
    QMenu* extensionMenu();
    void openExtensionPopup(const QUrl& url);
    QWidget* openPopup() const { return extensionPopup; }

    // Onionize.
    void onionizeCurrentTab();
    void checkTorStatus();
    void showOnionRoute();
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The toolbar's icon buttons: the member each one fills, its icon and the
    // key of its tooltip. The one list for building, translating and drawing
    // the icons ahead of the first window.
    struct ToolButton
    {
        QPushButton* MainWindow::*button;
        const char* icon;
        const char* tip;
    };
    static const ToolButton kToolButtons[];

    void setupUi();
    DownloadBar* downloads();
    void wireView(QWebEngineView* view);
    // A view with its page, wired to the window; addTabView gives it a tab.
    QWebEngineView* makeView();
    QWebEngineView* addTabView(QWebEngineView* view);
    void onTabChanged(int index);
    void updateLoadBar(QWebEngineView* view);
    bool isPresent() const;
    void tellPagesPresence();
    void updateWindowTitle(const QString& title);
    void setTabIcon(QWebEngineView* view, const QIcon& icon);
    QString appName() const;
    void updateNavButtons(QWebEngineView* view);
    void setToolVisible(QWidget* widget, bool visible, QToolBar* toolbar = nullptr);
    void startOnionize();
    void stopOnionize();
    void readCircuit();
    void cycleTab(int step);

    // Hooks of the feature files; each does nothing until its feature lands.
    void setupShortcuts();
    void updateZoomLabel();
    void toggleMute();
    void setupAutoLock();
    void resetIdleTimer();
    void onVaultUnlocked();
    void lockAll(bool interactive);
    void closeSecretDialogs();
    QWidget* vaultDialogParent();
    void tryAutofill(QWebEngineView* view);
    void handleAuthentication(const QUrl& url, QAuthenticator* authenticator);
    bool bookmarksReady();
    void setupExtensions();
    bool extensionsAllowed() const;
    void showExtensionMenu();

    // The settings, the profile and the vault session, built first and
    // destroyed after the tabs. The references name their parts for the
    // feature files, so that this header needs none of their headers.
    struct Stores;
    std::unique_ptr<Stores> stores;
    SettingsStore& store;
    VeskSettings& settings;
    BrowserProfile& profile;
    VaultSession& session;
    PasswordStore& vault;
    BookmarkStore& bookmarks;
    bool anon = false;
    bool tor = false;

    QTimer* lifecycleTimer = nullptr;
    AutoLock* autoLock = nullptr;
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
    FindBar* findBar = nullptr;
    // Ctrl+D and Ctrl+Shift+B, armed only while bookmarks are on.
    QShortcut* bookmarkKey = nullptr;
    QShortcut* bookmarksKey = nullptr;
    LoadBar* loadBar = nullptr;
    OnionStatusLine* statusLine = nullptr;
    DownloadBar* downloadBar = nullptr;
    QPointer<QWidget> extensionPopup;
    OnionRoutePanel* routePanel = nullptr;
};
