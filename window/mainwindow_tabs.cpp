#include "window/mainwindow.h"

#include "browser/browserprofile.h"
#include "browser/veskpage.h"
#include "ui/appicon.h"
#include "ui/i18n.h"
#include "ui/theme.h"
#include "window/loadbar.h"
#include "window/pagescripts.h"
#include "window/tablifecycle.h"

#include <QAuthenticator>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const char kProgress[] = "veskProgress";

} // namespace

// One shared icon, the application's too (set once the first page is loaded), so
// that a tab can tell it already shows it: each icon made from the file decodes
// the whole 256-pixel image again (5 ms). Kept until the process ends: an icon
// must not outlive the application object.
QIcon MainWindow::appIcon()
{
    static const QIcon* icon = new QIcon(QPixmap::fromImage(AppIcon::take()));
    return *icon;
}

QWebEngineView* MainWindow::currentView() const
{
    return tabs ? qobject_cast<QWebEngineView*>(tabs->currentWidget()) : nullptr;
}

QWebEngineView* MainWindow::createTabView()
{
    return addTabView(makeView());
}

QWebEngineView* MainWindow::makeView()
{
    auto* view = new QWebEngineView(tabs ? static_cast<QWidget*>(tabs) : this);
    auto* page = new VeskPage(profile.webProfile, &profile.flags, view);
    page->setNewWindowHandler([this] { return createTabView()->page(); });
    connect(page, &VeskPage::searchRequested, page,
            [this, page](const QString& text) { page->setUrl(searchUrl(text)); });
    connect(page, &VeskPage::onionizeRequested, this, &MainWindow::onionizeCurrentTab);
    connect(page, &VeskPage::unlockRequested, this, &MainWindow::unlockFromPage);
    view->setPage(page);
    page->setBackgroundColor(Theme::pageBase());
    view->setStyleSheet(Theme::qss(Theme::styleSheet(QStringLiteral(":/styles/webview.qss"))));
    page->setAudioMuted(false);
    wireView(view);
    return view;
}

QWebEngineView* MainWindow::addTabView(QWebEngineView* view)
{
    const int index = tabs->addTab(view, appIcon(), I18n::tr(QStringLiteral("newtab")));
    tabs->setCurrentIndex(index);
    return view;
}

void MainWindow::addTab(const QUrl& url)
{
    createTabView()->load(url);
}

// A web site can set any title or push any URL; only our own built-in pages
// may ask for Onionize this way.
bool MainWindow::isOnionizeToggle(QWebEngineView* view, const QString& title)
{
    return title.startsWith(QLatin1String("vesk-onion-toggle")) && view->url().scheme() == QLatin1String("qrc");
}

bool MainWindow::isOnionizePage(const QUrl& url)
{
    return url.scheme() == QLatin1String("qrc") && url.path() == QLatin1String("/onionize.html");
}

void MainWindow::wireView(QWebEngineView* view)
{
    connect(view, &QWebEngineView::titleChanged, this, [this, view](const QString& title) {
        // Not inside the engine's signal: Onionize opens dialogs and may close the window.
        if (isOnionizeToggle(view, title)) {
            QTimer::singleShot(0, this, [this] { onionizeCurrentTab(); });
            return;
        }
        // Until a built-in page names itself the engine reports its qrc: address
        // as the title; the tab keeps its text instead of showing that for a moment.
        const bool placeholder = view->url().scheme() == QLatin1String("qrc") && title == view->url().toString();
        const int index = tabs->indexOf(view);
        const QString text = title.isEmpty() ? I18n::tr(QStringLiteral("newtab")) : title.left(24);
        // Every change of the tab bar costs a repaint of the whole window.
        if (index >= 0 && !placeholder && tabs->tabText(index) != text) tabs->setTabText(index, text);
        if (view == currentView() && !placeholder) updateWindowTitle(title);
    });
    connect(view, &QWebEngineView::urlChanged, this, [this, view](const QUrl& url) {
        if (isOnionizePage(url)) {
            QTimer::singleShot(0, this, [this] { onionizeCurrentTab(); });
            return;
        }
        if (view != currentView()) return;
        updateAddressBar(url);
        updateNavButtons(view);
        updateBookmarkButtons();
    });
    connect(view, &QWebEngineView::iconChanged, this, [this, view](const QIcon& icon) {
        setTabIcon(view, view->url().scheme() == QLatin1String("qrc") ? appIcon() : icon);
    });
    connect(view, &QWebEngineView::loadStarted, this, [this, view] {
        view->setProperty(kProgress, 0);
        updateLoadBar(view);
    });
    connect(view, &QWebEngineView::loadProgress, this, [this, view](int p) {
        view->setProperty(kProgress, p);
        updateLoadBar(view);
    });
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool) {
        view->setProperty(kProgress, QVariant());
        updateLoadBar(view);
    });
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool ok) {
        const bool builtIn = view->url().scheme() == QLatin1String("qrc");
        if (ok && builtIn)
            view->page()->runJavaScript(qrcLangJs() + qrcPresenceJs(isPresent()) +
                                        qrcFilterStateJs(profile.flags.filterOn && profile.flags.hideElements));
        setTabIcon(view, builtIn ? appIcon() : view->icon());
        if (ok) {
            fillHomeBookmarks(view);
            tryAutofill(view);
        }
    });
    connect(view->page(), &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator) { handleAuthentication(url, authenticator); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWebEngineView::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { showPageMenu(view, pos); });
}

void MainWindow::updateLoadBar(QWebEngineView* view)
{
    if (!loadBar || view != currentView()) return;
    loadBar->follow(view->property(kProgress));
}

void MainWindow::updateWindowTitle(const QString& title)
{
    setWindowTitle(title.isEmpty() ? appName() : title + QStringLiteral(" · ") + appName());
}

void MainWindow::setTabIcon(QWebEngineView* view, const QIcon& icon)
{
    const int index = tabs->indexOf(view);
    if (index < 0) return;
    const QIcon next = icon.isNull() ? appIcon() : icon;
    // Setting the same icon again still lays out and repaints the tab bar.
    if (tabs->tabIcon(index).cacheKey() != next.cacheKey()) tabs->setTabIcon(index, next);
}

void MainWindow::updateNavButtons(QWebEngineView* view)
{
    backBtn->setEnabled(view->history()->canGoBack());
    forwardBtn->setEnabled(view->history()->canGoForward());
}

void MainWindow::onTabChanged(int)
{
    QWebEngineView* view = currentView();
    if (!view) {
        // The settings tab has no zoom of its own: the label shows the default.
        updateZoomLabel();
        return;
    }
    view->setProperty(TabLifecycle::hiddenSinceProperty, QVariant());
    if (view->page()->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        view->page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    tellPagesPresence();
    updateAddressBar(view->url());
    updateWindowTitle(view->title());
    updateLoadBar(view);
    updateNavButtons(view);
    updateBookmarkButtons();
    updateZoomLabel();
    onionBtn->setChecked(anon);
    onionBtn->setText(I18n::tr(!anon ? QStringLiteral("onionize")
                               : tor ? QStringLiteral("onion.on")
                                     : QStringLiteral("anon")));
}

void MainWindow::closeTab(int index)
{
    if (index < 0 || index >= tabs->count()) return;
    QWidget* widget = tabs->widget(index);
    tabs->removeTab(index);
    if (auto* view = qobject_cast<QWebEngineView*>(widget)) {
        QWebEnginePage* page = view->page();
        view->setPage(nullptr);
        if (page) page->deleteLater();
    }
    widget->deleteLater();
    if (tabs->count() == 0) createTabView()->load(startPage());
}

void MainWindow::closeCurrentTab()
{
    closeTab(tabs->currentIndex());
}
