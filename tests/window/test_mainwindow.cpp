#include "window/fitonscreen.h"
#include "window/loadbar.h"
#include "window/mainwindow.h"

#include "../support/testhttpserver.h"
#include "../support/webtestmain.h"
#include "tests/support/findbutton.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QWebEngineView>

namespace {

// Counts the paint events a widget receives.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void opensWithToolbarAndStartPage_data();
    void opensWithToolbarAndStartPage();
    void closingLastTabOpensStartPage_data();
    void closingLastTabOpensStartPage();
    void tabTextIsTitlePrefix();
    void builtInPageLoadLeavesChromeAlone();
    void onlyOwnPagesMayAskForOnionize();
    void fitsOnScreen_data();
    void fitsOnScreen();

private:
    TestHttpServer proxy;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    proxy.route("site.test", "/long",
                "<html><head><title>A title of thirty characters.</title></head><body>long</body></html>");
    proxy.route("site.test", "/same-title", "<html><head><title>New Tab</title></head><body>web</body></html>");
    proxy.route("site.test", "/toggle",
                "<html><head><title>vesk-onion-toggle</title></head><body>tries to start Tor</body></html>");
}

void TestMainWindow::opensWithToolbarAndStartPage_data()
{
    QTest::addColumn<bool>("anon");
    QTest::addColumn<QString>("start");
    QTest::newRow("normal") << false << "qrc:/newtab.html";
    QTest::newRow("anonymous") << true << "qrc:/newtab.html#onion";
}

void TestMainWindow::opensWithToolbarAndStartPage()
{
    QFETCH(bool, anon);
    QFETCH(QString, start);
    MainWindow w(anon, false);
    w.show();
    QWebEngineView* view = w.currentView();
    QVERIFY(view);
    QVERIFY(WebTest::waitForLoad(view));
    QCOMPARE(view->url().toString(), start);
    QVERIFY(w.findChild<QToolBar*>());
    auto* urlBar = w.findChild<QLineEdit*>();
    QVERIFY(urlBar->text().isEmpty());
    QCOMPARE(urlBar->placeholderText(), QStringLiteral("Search privately or enter an address"));
    QCOMPARE(w.tabWidget()->count(), 1);
    QCOMPARE(w.tabWidget()->tabText(0), QStringLiteral("New Tab"));
    QCOMPARE(
        w.windowTitle().endsWith(anon ? QStringLiteral("Vesk Browser · Onionize") : QStringLiteral("Vesk Browser")),
        true);
    // The window's icon comes once the first page is there.
    QTRY_VERIFY(!w.windowIcon().isNull());
    QCOMPARE(w.windowIcon().availableSizes().value(0), QSize(256, 256));

    // The anonymous window hides what would touch the vault and says what it is.
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("anonBanner")) != nullptr, anon);
    QPushButton* onion = w.findChild<QPushButton*>(QStringLiteral("onionBtn"));
    QVERIFY(onion->isVisible());
    QCOMPARE(onion->isChecked(), anon);
    QCOMPARE(onion->text(), anon ? QStringLiteral("Onion") : QStringLiteral("Onionize"));
    QPushButton* star = buttonWithTip(&w, QStringLiteral("Bookmark this page"));
    QVERIFY(star);
    QVERIFY(!star->isVisible());
}

void TestMainWindow::closingLastTabOpensStartPage_data()
{
    opensWithToolbarAndStartPage_data();
}

void TestMainWindow::closingLastTabOpensStartPage()
{
    QFETCH(bool, anon);
    QFETCH(QString, start);
    MainWindow w(anon, anon);
    w.show();
    QWebEngineView* first = w.currentView();
    QVERIFY(WebTest::waitForLoad(first));
    w.closeTab(5);
    w.closeTab(-1);
    QCOMPARE(w.tabWidget()->count(), 1);
    w.closeTab(0);
    QCOMPARE(w.tabWidget()->count(), 1);
    QWebEngineView* fresh = w.currentView();
    QVERIFY(fresh && fresh != first);
    QVERIFY(WebTest::waitForLoad(fresh));
    QCOMPARE(fresh->url().toString(), start);
}

void TestMainWindow::tabTextIsTitlePrefix()
{
    MainWindow w(false, false);
    w.show();
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/long")));
    QVERIFY(WebTest::waitForLoad(view));
    QTRY_COMPARE(w.tabWidget()->tabText(0), QStringLiteral("A title of thirty charac"));
    QCOMPARE(w.windowTitle(), QStringLiteral("A title of thirty characters. · Vesk Browser"));
    QCOMPARE(w.findChild<QLineEdit*>()->text(), QStringLiteral("http://site.test/long"));
}

// Each change of a widget beside the web view makes the whole window compose
// anew, on the thread the page load needs too: loading a built-in page leaves
// the tab's text and icon as they were, and a quick load never shows the load bar.
void TestMainWindow::builtInPageLoadLeavesChromeAlone()
{
    MainWindow w(false, false);
    w.show();
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    // A web page of the same title: the built-in page's own title changes nothing.
    view->load(QUrl(QStringLiteral("http://site.test/same-title")));
    QVERIFY(WebTest::waitForLoad(view));
    QTest::qWait(300);

    auto* loadBar = w.findChild<QProgressBar*>(QStringLiteral("loadBar"));
    QVERIFY(loadBar);
    PaintCount bar(loadBar);
    const qint64 iconKey = w.tabWidget()->tabIcon(0).cacheKey();
    QStringList tabTexts;
    QStringList windowTitles;
    QElapsedTimer clock;
    // The test's connections end with it, before the window and its pages go.
    QObject guard;
    connect(view, &QWebEngineView::titleChanged, &guard, [&] {
        tabTexts << w.tabWidget()->tabText(0);
        windowTitles << w.windowTitle();
    });
    connect(view, &QWebEngineView::loadStarted, &guard, [&] { clock.start(); });
    view->load(QUrl(QStringLiteral("qrc:/newtab.html")));
    QVERIFY(WebTest::waitForLoad(view));
    const qint64 loadMs = clock.elapsed();

    // The engine's stand-in title (the qrc: address), then the page's own.
    QCOMPARE(tabTexts.size(), 2);
    QCOMPARE(tabTexts, QStringList(2, QStringLiteral("New Tab")));
    QCOMPARE(windowTitles, QStringList(2, QStringLiteral("New Tab · Vesk Browser")));
    QCOMPARE(w.tabWidget()->tabIcon(0).cacheKey(), iconKey);
    // The bar shows for the load and is gone after it; between, it moves at most once a step.
    QVERIFY(bar.paints <= 2 + loadMs / LoadBar::kStepMs);
    QVERIFY(loadBar->isHidden());
}

// Any web site can set its title or push a URL: only the program's own
// built-in pages may start an Onionize process that way.
void TestMainWindow::onlyOwnPagesMayAskForOnionize()
{
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    QVERIFY(MainWindow::isOnionizeToggle(view, QStringLiteral("vesk-onion-toggle-1")));
    QVERIFY(!MainWindow::isOnionizeToggle(view, QStringLiteral("New Tab")));

    view->load(QUrl(QStringLiteral("http://site.test/toggle")));
    QVERIFY(WebTest::waitForLoad(view));
    QCOMPARE(view->title(), QStringLiteral("vesk-onion-toggle"));
    QVERIFY(!MainWindow::isOnionizeToggle(view, view->title()));
    QCOMPARE(w.tabWidget()->tabText(0), QStringLiteral("vesk-onion-toggle"));

    QVERIFY(MainWindow::isOnionizePage(QUrl(QStringLiteral("qrc:/onionize.html"))));
    QVERIFY(!MainWindow::isOnionizePage(QUrl(QStringLiteral("http://site.test/onionize.html"))));
    QVERIFY(!MainWindow::isOnionizePage(QUrl(QStringLiteral("http://site.test/?next=qrc:/onionize.html"))));
}

void TestMainWindow::fitsOnScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("roomy") << QRect(0, 0, 1920, 1080) << QRect(320, 140, 1280, 800);
    QTest::newRow("1000 wide") << QRect(0, 0, 1000, 1080) << QRect(16, 140, 968, 800);
    QTest::newRow("220 wide takes full width") << QRect(10, 0, 220, 1080) << QRect(10, 140, 220, 800);
    QTest::newRow("150 high takes full height") << QRect(0, 30, 1920, 150) << QRect(320, 30, 1280, 150);
    QTest::newRow("offset screen") << QRect(1920, 24, 1366, 744) << QRect(1920 + (1366 - 1280) / 2, 24 + 16, 1280, 712);
}

void TestMainWindow::fitsOnScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(fitRect(available, 1280, 800), expected);
}

VESK_WEBTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
