/*
 * Builds the browser window and owns its lifetime. `Stores` constructs the settings, profile and
 * vault session before any widget, and the constructor loads the first page before building the
 * rest of the interface, putting off work the first page does not need until it has loaded. The
 * `kToolButtons` table drives the toolbar buttons' creation, their tooltips after a language
 * change, and the icon list drawn ahead of the first window. Closing saves settings and locks the
 * vault; the destructor does the same, then deletes every page before `stores`, and with it the
 * profile, is destroyed.
 */
#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "storage/privatepaths.h"
#include "storage/settingsstore.h"
#include "storage/vaultsession.h"
#include "storage/vesksettings.h"
#include "tor/startupnote.h"
#include "tor/torsocksport.h"
#include "ui/i18n.h"
#include "ui/startupwarmup.h"
#include "ui/theme.h"
#include "window/downloadbar.h"
#include "window/downloadfiles.h"
#include "window/findbar.h"
#include "window/fitonscreen.h"
#include "window/heaptrim.h"
#include "window/loadbar.h"
#include "window/onionroutepanel.h"
#include "window/onionstatusline.h"
#include "window/pagescripts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Without focus the button never takes keyboard focus from the page or the address bar; the icon
// size is the one `toolbarIcons` are drawn at ahead of time.
QPushButton* makeIconButton(QWidget* parent, const char* icon, const char* tooltipKey)
{
    auto* button = new QPushButton(parent);
    Theme::setIcon(button, QLatin1String(icon));
    button->setIconSize(MainWindow::toolbarIconSize());
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(I18n::tr(QLatin1String(tooltipKey)));
    button->setFlat(true);
    return button;
}

} // namespace

struct MainWindow::Stores
{
    // Members are built in declaration order: `settings` comes from `store`, `profile` reads
    // `settings`, and `session` uses both, so reordering the fields would use them before they
    // exist.
    explicit Stores(bool anon)
        : settings(store.load()), profile(anon, BrowserProfile::wantsDisk(settings)),
          session(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), store, settings)
    {
    }

    SettingsStore store;
    VeskSettings settings;
    BrowserProfile profile;
    VaultSession session;
};

// The reference members bind to parts of `stores`, which the header declares before them so it is
// built first; `vault` and `bookmarks` come from the session.
MainWindow::MainWindow(bool anon_, bool tor_, QWidget* parent)
    : QMainWindow(parent), stores(std::make_unique<Stores>(anon_)), store(stores->store), settings(stores->settings),
      profile(stores->profile), session(stores->session), vault(session.vault()), bookmarks(session.bookmarks()),
      anon(anon_), tor(tor_)
{
    // The engine has started (`profile`); the warm-up ran meanwhile.
    StartupWarmup::finish();
    setWindowTitle(appName());
    fitOnScreen(this, 1280, 800);
    PrivatePaths::restrictFile(store.fileName());
    profile.apply(settings);

    Theme::setCurrent(settings.theme);
    applyTheme();
    // The first page starts before the rest of the window is built: the engine
    // starts its renderer process on the other core meanwhile. Its signals
    // come from the event loop, once the view is in its tab.
    QWebEngineView* first = makeView();
    first->load(startPage());
    setupUi();
    setupShortcuts();

    // The private window hides the password and bookmark buttons and puts its banner at the top of
    // the column, above the load bar.
    if (anon) {
        setToolVisible(passwordsBtn, false);
        setToolVisible(bookmarkBtn, false);
        setToolVisible(bookmarksBtn, false);
        auto* banner = new QLabel(I18n::tr(tor ? QStringLiteral("anon.banner.tor") : QStringLiteral("anon.banner")));
        banner->setObjectName(QStringLiteral("anonBanner"));
        banner->setWordWrap(true);
        Theme::setStyle(banner, Theme::styleSheet(QStringLiteral(":/styles/anonbanner.qss")));
        static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(0, banner);
    }
    // A download that starts before the first page has loaded builds the download bar here through
    // `downloads`.
    connect(profile.webProfile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* request) { downloads()->add(request, settings.downloadDir); });

    addTabView(first);
    // Work the first window does not need waits until its first page shows.
    // The start-up log marks that moment (benchmarks wait for it).
    connect(
        first, &QWebEngineView::loadFinished, this,
        [this] {
            // A single-shot connection, so this runs on the first page's first `loadFinished`
            // only.
            startupNote(QStringLiteral("first page loaded"));
            // The icon the window shows in the desktop's task list: handing it to
            // the X server (every pixel of the 256-pixel image) took 2 ms of the
            // first show, while the first page waited for this thread. Every
            // window without an icon of its own takes the application's.
            if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(appIcon());
            downloads();
            profile.allowRulePreload();
            // The trim waits for the rule list only when both `veskFilter` and `ubolLists` are
            // set; otherwise it trims at once.
            HeapTrim::afterRuleListLoad(this, settings.veskFilter && settings.ubolLists);
        },
        Qt::SingleShotConnection);
    // A desktop session that is about to end asks for the data first.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { store.save(settings); });
    if (tor) checkTorStatus();
    applyLowRam();
    setupExtensions();
    updateExtensionButton();
}

MainWindow::~MainWindow()
{
    flushSettingsEdits();
    store.save(settings);
    lockAll(false);
    profile.wipeOnExit(settings);
    // The popup's page was made on the profile; as a child widget it would otherwise be deleted by
    // the QWidget base destructor, after `stores` and the profile are already gone.
    delete extensionPopup.data();
    if (lifecycleTimer) lifecycleTimer->stop();
    if (tabs) {
        // Pages must die before the profile that made them.
        tabs->disconnect(this);
        // `findChildren` also returns views of closed tabs that are still children of `tabs`,
        // which the check below skips.
        const auto views = tabs->findChildren<QWebEngineView*>();
        for (QWebEngineView* view : views) {
            view->disconnect(this);
            // A closed tab's view already gave its page away, and asking it
            // for one would make a new page; it dies with `tabs` below.
            if (tabs->indexOf(view) < 0) continue;
            QWebEnginePage* page = view->page();
            if (page) page->disconnect(this);
            // Detaching the page first lets it be deleted without the view still using it.
            view->setPage(nullptr);
            delete page;
        }
        delete tabs;
        tabs = nullptr;
    }
}

// The table's order is only the order of creation; the toolbar's order is set in `setupUi`.
const MainWindow::ToolButton MainWindow::kToolButtons[] = {
    {&MainWindow::backBtn, ":/icons/back.svg", "back"},
    {&MainWindow::forwardBtn, ":/icons/forward.svg", "forward"},
    {&MainWindow::reloadBtn, ":/icons/reload.svg", "reload"},
    {&MainWindow::newTabBtn, ":/icons/plus.svg", "newtab"},
    {&MainWindow::bookmarkBtn, ":/icons/star.svg", "bookmark.page"},
    {&MainWindow::bookmarksBtn, ":/icons/bookmarks.svg", "bookmarks"},
    {&MainWindow::passwordsBtn, ":/icons/key.svg", "settings.passwords"},
    {&MainWindow::settingsBtn, ":/icons/settings.svg", "settings"},
    {&MainWindow::extensionBtn, ":/icons/puzzle.svg", "ext.button"},
    {&MainWindow::muteBtn, ":/icons/speaker.svg", "mute"},
};

QStringList MainWindow::toolbarIcons()
{
    // All but the extensions' button, hidden until an extension is installed.
    QStringList icons;
    for (const ToolButton& tool : kToolButtons)
        if (tool.button != &MainWindow::extensionBtn) icons << QLatin1String(tool.icon);
    return icons;
}

QSize MainWindow::toolbarIconSize()
{
    return QSize(18, 18);
}

QString MainWindow::appName() const
{
    return I18n::tr(anon ? QStringLiteral("app.anon") : QStringLiteral("app.name"));
}

QUrl MainWindow::startPage() const
{
    return QUrl(anon ? QStringLiteral("qrc:/newtab.html#onion") : QStringLiteral("qrc:/newtab.html"));
}

void MainWindow::setupUi()
{
    urlBar = new QLineEdit(this);
    urlBar->setPlaceholderText(I18n::tr(QStringLiteral("search.placeholder")));
    // Each entry fills its own member through the pointer to member, so a new button needs a new
    // member and an entry here.
    for (const ToolButton& tool : kToolButtons)
        this->*tool.button = makeIconButton(this, tool.icon, tool.tip);

    zoomLabel = new QLabel(QStringLiteral("100%"), this);
    zoomLabel->setFixedWidth(44);
    zoomLabel->setAlignment(Qt::AlignCenter);
    Theme::setStyle(zoomLabel, Theme::styleSheet(QStringLiteral(":/styles/zoomlabel.qss")));

    onionBtn = new QPushButton(this);
    onionBtn->setObjectName(QStringLiteral("onionBtn"));
    onionBtn->setCheckable(true);
    onionBtn->setCursor(Qt::PointingHandCursor);
    onionBtn->setChecked(anon);
    onionBtn->setText(I18n::tr(anon ? QStringLiteral("onion.on") : QStringLiteral("onionize")));
    onionBtn->setToolTip(I18n::tr(anon ? QStringLiteral("onion.route.tip") : QStringLiteral("onion.tip")));

    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    // The extension and settings buttons are added after this list, so the extension button's
    // action can be kept and hidden on its own.
    for (QWidget* w :
         {static_cast<QWidget*>(backBtn), static_cast<QWidget*>(forwardBtn), static_cast<QWidget*>(reloadBtn),
          static_cast<QWidget*>(newTabBtn), static_cast<QWidget*>(urlBar), static_cast<QWidget*>(onionBtn),
          static_cast<QWidget*>(zoomLabel), static_cast<QWidget*>(muteBtn), static_cast<QWidget*>(bookmarkBtn),
          static_cast<QWidget*>(bookmarksBtn), static_cast<QWidget*>(passwordsBtn)})
        toolbar->addWidget(w);
    // `toolbarRow` is not set until below, so the toolbar is passed in explicitly.
    setToolVisible(bookmarkBtn, settings.bookmarksEnabled, toolbar);
    setToolVisible(bookmarksBtn, settings.bookmarksEnabled, toolbar);
    extensionAction = toolbar->addWidget(extensionBtn);
    extensionAction->setVisible(false);
    toolbar->addWidget(settingsBtn);
    addToolBar(toolbar);
    toolbarRow = toolbar;

    // The find bar asks for the current view on each search, so it follows tab changes without
    // being told.
    findBar = new FindBar([this] { return currentView(); }, this);

    tabs = new QTabWidget(this);
    tabs->setTabsClosable(true);
    tabs->setDocumentMode(true);
    tabs->setMovable(true);
    tabs->setIconSize(QSize(16, 16));
    tabs->setFocusPolicy(Qt::NoFocus);
    QTabBar* bar = tabs->tabBar();
    bar->setExpanding(false);
    bar->setDocumentMode(true);
    bar->setDrawBase(false);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setElideMode(Qt::ElideRight);

    loadBar = new LoadBar(this);
    Theme::setStyle(loadBar, Theme::styleSheet(QStringLiteral(":/styles/loadbar.qss")));

    statusLine = new OnionStatusLine(kTorSocksPort, this);
    // The status line shows only in the private window or when Tor is in use.
    statusLine->setVisible(anon || tor);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The column's order is load bar, find bar, status line, then the tabs taking all spare
    // height; the private banner goes above these and the download bar is appended below them
    // later.
    column->addWidget(loadBar);
    column->addWidget(findBar);
    column->addWidget(statusLine);
    column->addWidget(tabs, 1);
    setCentralWidget(central);

    connect(backBtn, &QPushButton::clicked, this, [this] {
        if (QWebEngineView* v = currentView()) v->back();
    });
    connect(forwardBtn, &QPushButton::clicked, this, [this] {
        if (QWebEngineView* v = currentView()) v->forward();
    });
    connect(reloadBtn, &QPushButton::clicked, this, [this] {
        if (QWebEngineView* v = currentView()) v->reload();
    });
    // In the private window each new tab checks the Tor status again before loading the start
    // page.
    connect(newTabBtn, &QPushButton::clicked, this, [this] {
        if (anon) checkTorStatus();
        createTabView()->load(startPage());
    });
    connect(bookmarkBtn, &QPushButton::clicked, this, [this] { toggleBookmark(); });
    connect(bookmarksBtn, &QPushButton::clicked, this, [this] { showBookmarks(); });
    connect(passwordsBtn, &QPushButton::clicked, this, [this] { showPasswordVault(); });
    connect(settingsBtn, &QPushButton::clicked, this, [this] { showSettings(); });
    connect(extensionBtn, &QPushButton::clicked, this, [this] { showExtensionMenu(); });
    // The button's checked state is reset on each click: the private window keeps it checked and
    // opens the route panel, any other window unchecks it and onionizes the current tab.
    connect(onionBtn, &QPushButton::clicked, this, [this] {
        if (anon) {
            onionBtn->setChecked(true);
            showOnionRoute();
        } else {
            onionBtn->setChecked(false);
            onionizeCurrentTab();
        }
    });
    connect(muteBtn, &QPushButton::clicked, this, [this] { toggleMute(); });
    connect(urlBar, &QLineEdit::returnPressed, this, [this] { navigate(); });
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { onTabChanged(index); });
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int index) { closeTab(index); });
    connect(statusLine, &OnionStatusLine::exitChecked, this, [this](const TorExitInfo& info) {
        if (routePanel) routePanel->setExitInfo(info);
        readCircuit();
    });
}

// The download bar stays hidden until a download starts, and building its list
// took a millisecond of the first show: it comes once the first page is loaded,
// or with a download that starts before.
DownloadBar* MainWindow::downloads()
{
    // Built once on first use and then reused; the bar is appended at the bottom of the central
    // column.
    if (downloadBar) return downloadBar;
    downloadBar = new DownloadBar(this);
    centralWidget()->layout()->addWidget(downloadBar);
    connect(downloadBar, &DownloadBar::openFolderRequested, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(DownloadFiles::folder(settings.downloadDir))); });
    return downloadBar;
}

// A toolbar shows or hides its widgets through their actions; hiding the
// widget itself does not stick.
void MainWindow::setToolVisible(QWidget* widget, bool visible, QToolBar* toolbar)
{
    // Without a toolbar argument the window's own toolbar is searched; a widget not on it is shown
    // or hidden directly.
    if (!toolbar) toolbar = toolbarRow;
    for (QAction* action : toolbar->actions()) {
        if (toolbar->widgetForAction(action) == widget) {
            action->setVisible(visible);
            return;
        }
    }
    widget->setVisible(visible);
}

void MainWindow::applyLanguageUi()
{
    setWindowTitle(appName());
    urlBar->setPlaceholderText(I18n::tr(QStringLiteral("search.placeholder")));
    for (const ToolButton& tool : kToolButtons)
        (this->*tool.button)->setToolTip(I18n::tr(QLatin1String(tool.tip)));
    onionBtn->setToolTip(I18n::tr(QStringLiteral("onion.tip")));
    // The button's text depends on `tor` first, then `anon`, and otherwise on whether the button
    // is checked.
    if (tor)
        onionBtn->setText(I18n::tr(QStringLiteral("onion.on")));
    else if (anon)
        onionBtn->setText(I18n::tr(QStringLiteral("anon")));
    else
        onionBtn->setText(I18n::tr(onionBtn->isChecked() ? QStringLiteral("onion.on") : QStringLiteral("onionize")));

    if (auto* banner = findChild<QLabel*>(QStringLiteral("anonBanner")))
        banner->setText(I18n::tr(tor ? QStringLiteral("anon.banner.tor") : QStringLiteral("anon.banner")));

    findBar->retranslate();
    if (downloadBar) downloadBar->retranslate();

    // Tabs still showing an empty title or one of these new-tab titles get the translated new-tab
    // text.
    static const QStringList newTabTitles{QStringLiteral("New Tab"), QStringLiteral("Neuer Tab"),
                                          QStringLiteral("Nouvel onglet"), QStringLiteral("Nuova scheda"),
                                          QStringLiteral("新标签页")};
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* w = tabs->widget(i);
        // The settings tab is recognised by its page's object name and retitled directly.
        if (w->objectName() == QLatin1String("settingsPage")) {
            tabs->setTabText(i, I18n::tr(QStringLiteral("settings")));
            continue;
        }
        auto* view = qobject_cast<QWebEngineView*>(w);
        // Only the program's own qrc pages are told the new language by script; other pages keep
        // their titles.
        if (!view || view->url().scheme() != QLatin1String("qrc")) continue;
        view->page()->runJavaScript(qrcLangJs());
        if (view->title().isEmpty() || newTabTitles.contains(view->title()))
            tabs->setTabText(i, I18n::tr(QStringLiteral("newtab")));
    }
}

// Settings are saved and the vault locked without asking before the window closes; the destructor
// does the same again.
void MainWindow::closeEvent(QCloseEvent* event)
{
    flushSettingsEdits();
    store.save(settings);
    lockAll(false);
    QMainWindow::closeEvent(event);
}
