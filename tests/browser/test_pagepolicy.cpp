/*
 * Checks VeskPage's navigation decisions in two ways. ProbePage calls its protected
 * acceptNavigationRequest directly, and the end-to-end tests use MainWindow pages served by a
 * TestHttpServer listening on WebTest::proxyPort. initTestCase routes every page the tests load.
 * init clears the server's request log and saves settings with HTTPS-only off before each run, so
 * proxy.sawHost reflects only the current test. The tests cover vesk: links from web pages and
 * frames doing nothing, built-in pages turning them into signals or a prompt, pin redirects, the
 * http-to-https upgrade across redirect chains, and built-in pages not waiting for hiding rules.
 */
#include "browser/browserprofile.h"
#include "browser/elementhiding.h"
#include "browser/profileflags.h"
#include "browser/veskpage.h"
#include "storage/settingsstore.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "storage/bookmarkstore.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Gets the centre of the element's bounding box through JavaScript, then sends a synthetic left
// click there. The click goes to the focus proxy when the view has one, otherwise to the view
// itself.
void clickAt(QWebEngineView* view, const QString& selector)
{
    const QVariantList box =
        WebTest::runJs(view->page(),
                       QStringLiteral("(() => { const r = document.querySelector('%1')"
                                      ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                           .arg(selector))
            .toList();
    // A selector that matches nothing cannot return a two-number list, so it fails here.
    QVERIFY(box.size() == 2);
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
}

// Starts from the defaults, so httpsOnly is the only difference. Windows created afterwards read
// the saved value, as upgradesHttpLinks confirms through w.httpsOnly().
void saveSettings(bool httpsOnly)
{
    VeskSettings s = VeskSettings::defaults();
    s.httpsOnly = httpsOnly;
    SettingsStore().save(s);
}

} // namespace

// Calls the page's decision the way the engine does, so each step of a
// navigation chain can be checked on a real page.
class ProbePage : public VeskPage
{
public:
    using VeskPage::acceptNavigationRequest;
    using VeskPage::VeskPage;
};

// One navigation the engine would ask about. accepted is the expected return of
// acceptNavigationRequest.
struct Step
{
    const char* url;
    QWebEnginePage::NavigationType type;
    bool mainFrame;
    bool accepted;
    const char* pageUrlAfter; // what the page was told to load; "" when nothing
};

// Lets a whole navigation chain be one column of the data table.
Q_DECLARE_METATYPE(QList<Step>)

class TestPagePolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    // First: it needs a process that has not read the hiding list yet.
    void builtInPagesNeverWaitForHidingRules();
    void readsSearchQuery_data();
    void readsSearchQuery();
    void newTabFormSearches_data();
    void newTabFormSearches();
    void webPagesCannotUseVeskLinks_data();
    void webPagesCannotUseVeskLinks();
    void onlyBuiltInPagesMayUnlock_data();
    void onlyBuiltInPagesMayUnlock();
    void veskLinksBecomeSignals_data();
    void veskLinksBecomeSignals();
    void veskSubresourcesFail();
    void redirectsFromPinsDoNotDriveTheWindow_data();
    void redirectsFromPinsDoNotDriveTheWindow();
    void upgradesHttpLinks_data();
    void upgradesHttpLinks();
    void leavesHttpAloneWhenOff();
    void blankTargetOpensCurrentTab();

private:
    // A single server for all tests. Routes are set once in initTestCase, while its log is cleared
    // before each run.
    TestHttpServer proxy;
};

// The /links page holds a vesk: search link, a vesk: unlock link, http, ftp and target=_blank
// links, and an iframe of /framed with vesk: links of its own. On /image the img title becomes
// "failed" if its vesk: source does not load.
void TestPagePolicy::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    proxy.route("site.test", "/links",
                "<html><body>"
                "<a id=unlock href='vesk://search?q=leak'>search</a>"
                "<a id=vault href='vesk://unlock'>unlock</a>"
                "<a id=http href='http://plain.test/page'>http</a>"
                "<a id=ftp href='ftp://files.test/x'>ftp</a>"
                "<a id=blank target=_blank href='http://site.test/other'>new tab</a>"
                "<iframe id=frame src='http://site.test/framed'></iframe>"
                "</body></html>");
    proxy.route("site.test", "/framed",
                "<html><body><a id=inner href='vesk://search?q=framed'>x</a>"
                "<a id=innervault href='vesk://unlock'>y</a></body></html>");
    proxy.route("site.test", "/other", "<html><head><title>Other</title></head><body>other</body></html>");
    proxy.route("site.test", "/image",
                "<html><body><img id=img src='vesk://search/x.png' onerror='document.title=\"failed\"' "
                "onload='document.title=\"loaded\"'></body></html>");
    for (const char* target : {"vesk://unlock", "vesk://onionize", "vesk://search?q=redirected"}) {
        TestHttpServer::Response redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", target}};
        proxy.route("pin.test", QByteArray("/") + QUrl(QLatin1String(target)).host().toLatin1(), redirect);
    }
    proxy.route(
        "site.test", "/http-frame",
        "<html><head><title>outer</title></head><body><iframe src='http://plain.test/inner'></iframe></body></html>");
}

// Runs before every test function and every data row, so each row starts with an empty log and
// HTTPS-only off.
void TestPagePolicy::init()
{
    proxy.clearLog();
    saveSettings(false);
}

// Asking for the hiding rules waits until the list is read; the first
// window's new tab and the other built-in pages must never ask.
void TestPagePolicy::builtInPagesNeverWaitForHidingRules()
{
    QVERIFY2(!ElementHiding::processIfReady(), "the hiding list was read before this test");
    QWebEngineProfile profile;
    ProfileFlags flags;
    flags.hideElements = true;
    // hideElements is on, so the page would ask for the hiding rules if it treated a URL as a web
    // page.
    ProbePage page(&profile, &flags);
    for (const char* url : {"qrc:/newtab.html", "qrc:/about-filter.html", "about:blank", "file:///tmp/page.html"}) {
        QVERIFY(page.acceptNavigationRequest(QUrl(QLatin1String(url)), QWebEnginePage::NavigationTypeTyped, true));
        // After each built-in or local address the list must still be unread.
        QVERIFY2(!ElementHiding::processIfReady(), url);
    }
    // A web page does get its rules before its document starts.
    QVERIFY(page.acceptNavigationRequest(QUrl(QStringLiteral("http://site.test/")), QWebEnginePage::NavigationTypeTyped,
                                         true));
    // The web address is what finally makes the list be read.
    QVERIFY(ElementHiding::processIfReady());
}

// Rows expect form decoding ('+' as space, %2B as '+'), only the first q, "" when q is missing or
// empty, and trimmed spaces.
void TestPagePolicy::readsSearchQuery_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("query");
    QTest::newRow("form encoding") << "vesk://search?q=a%2Bb+c"
                                   << "a+b c";
    QTest::newRow("first q wins") << "vesk://search?q=one&q=two"
                                  << "one";
    QTest::newRow("empty q") << "vesk://search?x=1&q="
                             << "";
    QTest::newRow("no q") << "vesk://search?x=1"
                          << "";
    QTest::newRow("q later") << "vesk://search?x=1&q=later"
                             << "later";
    QTest::newRow("unicode trimmed") << "vesk://search?q=+%C3%BCber+"
                                     << "über";
}

void TestPagePolicy::readsSearchQuery()
{
    QFETCH(QString, address);
    QFETCH(QString, query);
    QCOMPARE(VeskPage::searchQuery(QUrl(address)), query);
}

// The typed text must be fully percent-encoded in the search address. "x&q=y" becomes
// "q=x%26q%3Dy" and not a second q parameter.
void TestPagePolicy::newTabFormSearches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plus and space") << "a+b c"
                                    << "https://duckduckgo.com/?q=a%2Bb%20c";
    QTest::newRow("ampersand") << "x&q=y"
                               << "https://duckduckgo.com/?q=x%26q%3Dy";
}

// The built-in page's form posts to vesk://search; the window turns it into a search.
void TestPagePolicy::newTabFormSearches()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    // The typed text is placed in a single-quoted JavaScript string, with its single quotes
    // escaped so they cannot end it.
    WebTest::runJs(view->page(),
                   QStringLiteral("(() => { const f = document.querySelector('form[action=\"vesk://search\"]');"
                                  " f.querySelector('input[name=q]').value = %1; f.submit(); })()")
                       .arg(QStringLiteral("'") + QString(typed).replace(QLatin1Char('\''), QLatin1String("\\'")) +
                            QLatin1Char('\'')));
    // FullyEncoded keeps the percent escapes, so they are part of the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(QUrl::FullyEncoded), expected, 10000);
    QTRY_VERIFY(proxy.sawHost("duckduckgo.com"));
}

void TestPagePolicy::webPagesCannotUseVeskLinks_data()
{
    QTest::addColumn<bool>("inFrame");
    QTest::newRow("main frame") << false;
    QTest::newRow("frame") << true;
}

void TestPagePolicy::webPagesCannotUseVeskLinks()
{
    QFETCH(bool, inFrame);
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/links")));
    QVERIFY(WebTest::waitForLoad(view));
    WebTest::runJs(view->page(), inFrame ? QStringLiteral("document.getElementById('frame').contentDocument"
                                                          ".getElementById('inner').click()")
                                         : QStringLiteral("document.getElementById('unlock').click()"));
    // Nothing should happen and there is no signal to wait for, so the test waits a fixed 1.5 s.
    // It then checks that the page, the search server and the tab count are all unchanged.
    QTest::qWait(1500);
    QCOMPARE(view->url(), QUrl(QStringLiteral("http://site.test/links")));
    QVERIFY(!proxy.sawHost("duckduckgo.com"));
    QCOMPARE(w.tabWidget()->count(), 1);
}

void TestPagePolicy::onlyBuiltInPagesMayUnlock_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("asks");
    QTest::newRow("web page") << "http://site.test/links"
                              << "document.getElementById('vault').click()" << false;
    QTest::newRow("web frame") << "http://site.test/links"
                               << "document.getElementById('frame').contentDocument.getElementById('innervault')"
                                  ".click()"
                               << false;
    // The new-tab row navigates itself through location.href instead of clicking a link.
    QTest::newRow("new-tab page") << "qrc:/newtab.html"
                                  << "location.href = 'vesk://unlock'" << true;
}

// A web site's link to vesk://unlock must never bring up the vault prompt.
void TestPagePolicy::onlyBuiltInPagesMayUnlock()
{
    QFETCH(QString, page);
    QFETCH(QString, click);
    QFETCH(bool, asks);
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(page));
    QVERIFY(WebTest::waitForLoad(view));
    ModalAnswers answers;
    // One cancel answer is queued. Only the new-tab row expects a prompt to be seen, and no row
    // may leave the page.
    answers.push(ModalAnswers::cancel());
    WebTest::runJs(view->page(), click);
    QTest::qWait(1500);
    QCOMPARE(answers.seen().size(), asks ? 1 : 0);
    QCOMPARE(view->url(), QUrl(page));
}

void TestPagePolicy::veskLinksBecomeSignals_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("signal"); // empty when nothing may follow
    QTest::addColumn<QString>("text");
    QTest::newRow("search") << "vesk://search?q=a+b%26c"
                            << "search"
                            << "a b&c";
    QTest::newRow("empty search") << "vesk://search?q=+"
                                  << ""
                                  << "";
    QTest::newRow("onionize") << "vesk://onionize"
                              << "onionize"
                              << "";
    QTest::newRow("unlock") << "vesk://unlock"
                            << "unlock"
                            << "";
    QTest::newRow("unknown action") << "vesk://settings"
                                    << ""
                                    << "";
}

// A page needs no window: its vesk: actions are signals, sent once the
// engine's navigation callback has returned.
void TestPagePolicy::veskLinksBecomeSignals()
{
    QFETCH(QString, link);
    QFETCH(QString, signal);
    QFETCH(QString, text);
    BrowserProfile profile(true, false);
    // The page is built from the profile's web profile and flags alone, with no window around it.
    ProbePage page(profile.webProfile, &profile.flags);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    // The new-tab page is loaded first, so the vesk: link comes from a built-in page.
    page.load(QUrl(QStringLiteral("qrc:/newtab.html")));
    QVERIFY(loaded.wait(20000));

    QSignalSpy search(&page, &VeskPage::searchRequested);
    QSignalSpy onionize(&page, &VeskPage::onionizeRequested);
    QSignalSpy unlock(&page, &VeskPage::unlockRequested);
    // Every vesk: link is refused, and no signal fires during the call itself; the 50 ms wait lets
    // the signals arrive. For example, "q=a+b%26c" sends searchRequested with "a b&c". "q=+" trims
    // to empty and sends nothing, and so does the unknown "settings" action.
    QVERIFY(!page.acceptNavigationRequest(QUrl(link), QWebEnginePage::NavigationTypeLinkClicked, true));
    QCOMPARE(search.count() + onionize.count() + unlock.count(), 0);
    QTest::qWait(50);
    QCOMPARE(search.count(), signal == QLatin1String("search") ? 1 : 0);
    QCOMPARE(onionize.count(), signal == QLatin1String("onionize") ? 1 : 0);
    QCOMPARE(unlock.count(), signal == QLatin1String("unlock") ? 1 : 0);
    if (!search.isEmpty()) QCOMPARE(search.at(0).at(0).toString(), text);
}

void TestPagePolicy::veskSubresourcesFail()
{
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/image")));
    QVERIFY(WebTest::waitForLoad(view));
    // The title changes to "failed" only if the img with a vesk: source fails to load. It is
    // polled with QTRY_COMPARE's default timeout.
    QTRY_COMPARE(view->title(), QStringLiteral("failed"));
}

void TestPagePolicy::redirectsFromPinsDoNotDriveTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("unlock") << "unlock";
    QTest::newRow("onionize") << "onionize";
    QTest::newRow("search") << "search";
}

// A bookmark pin on the new-tab page leads to a web server that answers with
// a redirect to a vesk: action; the page still reads qrc while it loads.
void TestPagePolicy::redirectsFromPinsDoNotDriveTheWindow()
{
    QFETCH(QString, action);
    // Clears saved data and stores one unlocked bookmark pin, so the new-tab page shows exactly
    // one pin, pointing at the pin.test path named by action.
    VaultFixture::resetData();
    VaultFixture::saveSettings([](VeskSettings& s) {
        s.bookmarksEnabled = true;
        s.lockBookmarks = false;
    });
    BookmarkStore store(VaultFixture::dataDir() + QStringLiteral("/bookmarks.json"));
    QVERIFY(store.add({QStringLiteral("pin"), QStringLiteral("http://pin.test/") + action}));

    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    // Polled until the single pin link is in the new-tab page.
    QTRY_COMPARE(WebTest::runJs(view->page(), QStringLiteral("document.querySelectorAll('#pins a').length")).toInt(),
                 1);
    // No answers are queued. Any prompt that appears is recorded, and the failure message lists
    // them.
    ModalAnswers answers;
    WebTest::runJs(view->page(), QStringLiteral("document.querySelector('#pins a').click()"));
    // The request reaching pin.test shows the click was followed up to the server's redirect.
    QTRY_VERIFY(proxy.sawHost("pin.test"));
    QTest::qWait(1500);
    QVERIFY2(answers.seen().isEmpty(), qPrintable(answers.seen().join(QLatin1Char('\n'))));
    QVERIFY(!proxy.sawHost("duckduckgo.com"));
    QCOMPARE(w.tabWidget()->count(), 1);
}

// Each row is one chain fed in order to the same page. A refused step with a pageUrlAfter means
// the page loaded the https address itself. Port 80 is dropped while 8080 is kept. Within a chain,
// a redirect back to an address that was already upgraded is accepted as http. A redirect to a
// different http host is still upgraded, and a new click starts a new chain.
void TestPagePolicy::upgradesHttpLinks_data()
{
    QTest::addColumn<QList<Step>>("steps");
    using P = QWebEnginePage;
    QTest::newRow("http link upgraded") << QList<Step>{
        {"http://plain.test/page", P::NavigationTypeLinkClicked, true, false, "https://plain.test/page"}};
    QTest::newRow("explicit port 80 dropped")
        << QList<Step>{{"http://plain.test:80/p", P::NavigationTypeTyped, true, false, "https://plain.test/p"}};
    QTest::newRow("other port kept") << QList<Step>{
        {"http://plain.test:8080/p", P::NavigationTypeTyped, true, false, "https://plain.test:8080/p"}};
    QTest::newRow("ftp untouched") << QList<Step>{{"ftp://files.test/x", P::NavigationTypeLinkClicked, true, true, ""}};
    QTest::newRow("file untouched") << QList<Step>{{"file:///etc/hosts", P::NavigationTypeLinkClicked, true, true, ""}};
    QTest::newRow("https untouched") << QList<Step>{{"https://a.test/", P::NavigationTypeLinkClicked, true, true, ""}};
    // A frame cannot be upgraded without replacing the whole page: refused.
    QTest::newRow("http frame refused") << QList<Step>{
        {"http://ads.test/frame", P::NavigationTypeOther, false, false, ""}};
    // The server answers https with a redirect back to http: the http page is shown once.
    QTest::newRow("redirect cycle stops")
        << QList<Step>{{"http://loop.test/", P::NavigationTypeLinkClicked, true, false, "https://loop.test/"},
                       {"https://loop.test/", P::NavigationTypeTyped, true, true, ""},
                       {"http://loop.test/", P::NavigationTypeRedirect, true, true, ""}};
    // A fresh click on the same address is a new chain and is upgraded again.
    QTest::newRow("new chain upgrades again")
        << QList<Step>{{"http://loop.test/", P::NavigationTypeLinkClicked, true, false, "https://loop.test/"},
                       {"https://loop.test/", P::NavigationTypeTyped, true, true, ""},
                       {"http://loop.test/", P::NavigationTypeRedirect, true, true, ""},
                       {"http://loop.test/", P::NavigationTypeLinkClicked, true, false, "https://loop.test/"}};
    QTest::newRow("redirect to another http address upgraded")
        << QList<Step>{{"http://a.test/", P::NavigationTypeLinkClicked, true, false, "https://a.test/"},
                       {"https://a.test/", P::NavigationTypeTyped, true, true, ""},
                       {"http://b.test/", P::NavigationTypeRedirect, true, false, "https://b.test/"}};
}

void TestPagePolicy::upgradesHttpLinks()
{
    QFETCH(QList<Step>, steps);
    // HTTPS-only is saved before the window is built, so the window and its profile flags start
    // with it on.
    saveSettings(true);
    MainWindow w(false, false);
    QVERIFY(w.httpsOnly());
    // The probe shares the window's web profile and flags, so it sees the HTTPS-only setting.
    ProbePage page(w.currentView()->page()->profile(), &w.browserProfile().flags);
    for (const Step& step : steps) {
        QSignalSpy asked(&page, &QWebEnginePage::urlChanged);
        const QUrl before = page.requestedUrl();
        QCOMPARE(page.acceptNavigationRequest(QUrl(QLatin1String(step.url)), step.type, step.mainFrame), step.accepted);
        const QByteArray after(step.pageUrlAfter);
        // An empty pageUrlAfter means requestedUrl must not change, so no load was started.
        if (after.isEmpty())
            QCOMPARE(page.requestedUrl(), before);
        else
            QCOMPARE(page.requestedUrl(), QUrl(QString::fromLatin1(after)));
    }
}

// init saved HTTPS-only off, so both the main-frame http link and the http subframe are accepted,
// unlike the "http frame refused" row.
void TestPagePolicy::leavesHttpAloneWhenOff()
{
    MainWindow w(false, false);
    ProbePage page(w.currentView()->page()->profile(), &w.browserProfile().flags);
    QVERIFY(page.acceptNavigationRequest(QUrl(QStringLiteral("http://plain.test/")),
                                         QWebEnginePage::NavigationTypeLinkClicked, true));
    QVERIFY(page.acceptNavigationRequest(QUrl(QStringLiteral("http://plain.test/frame")),
                                         QWebEnginePage::NavigationTypeOther, false));
}

void TestPagePolicy::blankTargetOpensCurrentTab()
{
    MainWindow w(false, false);
    // The window is shown so that the synthetic mouse click reaches a visible view.
    w.show();
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/links")));
    QVERIFY(WebTest::waitForLoad(view));
    clickAt(view, QStringLiteral("#blank"));
    // The target=_blank link must add a second tab, which becomes current and loads the link's
    // address.
    QTRY_COMPARE_WITH_TIMEOUT(w.tabWidget()->count(), 2, 10000);
    QWebEngineView* opened = w.currentView();
    QVERIFY(opened != view);
    QTRY_COMPARE_WITH_TIMEOUT(opened->url().toString(), QStringLiteral("http://site.test/other"), 10000);
}

VESK_WEBTEST_MAIN(TestPagePolicy)
#include "test_pagepolicy.moc"
