#include "storage/settingsstore.h"
#include "tests/support/modalanswers.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/webtestmain.h"
#include "ui/i18n.h"
#include "ui/theme.h"
#include "window/mainwindow.h"
#include "window/pagescripts.h"

#include <QLineEdit>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <memory>

namespace {

// Runs a script in the page's main world and waits for its answer.
QVariant js(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) qWarning("no answer from the page");
    return result;
}

QLineEdit* addressBar(MainWindow& window)
{
    return window.findChild<QToolBar*>()->findChild<QLineEdit*>();
}

// Records navigations instead of following vesk: links, as the window's page will.
class RecordingPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    QList<QUrl> requested;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool mainFrame) override
    {
        if (url.scheme() == QLatin1String("vesk")) {
            requested << url;
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, mainFrame);
    }
};

// The window's profile refuses every vesk: request the same way.
class RefuseAll : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

// The built-in pages in a real window: they get the interface language after
// loading and the theme from the profile's page script.
class TestBuiltinPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void newTabPageGetsLanguageAndTheme_data();
    void newTabPageGetsLanguageAndTheme();
    void themeAndLanguageChangeReachOpenPages();
    void everyPageIsTranslatedInEveryLanguage_data();
    void everyPageIsTranslatedInEveryLanguage();
    void unknownLanguageShowsEnglish();
    void onionSwitchAsksTheWindowByTitle();
    void searchFormSubmitsToVeskSearch();
    void newTabSearchGoesToTheEngine();
    void pageScriptIsInstalledOnceAndSparesWebSites();
    void addressBarOpensHostsAndSearchesWords();
    void addressBarUpgradesTypedHttp();
    void addressBarNeverShowsAPassword();
    void mascotFloatsOnlyWhileTheWindowIsSeen();

    void jsStringRoundTrips_data();
    void jsStringRoundTrips();
    void cleanupTestCase();

private:
    std::unique_ptr<MainWindow> openWindow(const QString& theme, bool httpsOnly = false);
    MainWindow& darkWindow();
    bool loadPlain(const QUrl& url);

    TestHttpServer server;
    // A page of its own profile for checks that need no window; it records vesk: navigations.
    QWebEngineProfile* plainProfile = nullptr;
    QWebEngineView* plainView = nullptr;
    RecordingPage* plainPage = nullptr;
    std::unique_ptr<MainWindow> sharedWindow;
};

void TestBuiltinPages::initTestCase()
{
    QVERIFY(server.listen(WebTest::proxyPort()));
    server.route("site.test", "/", QByteArray("<html><head><title>Site</title></head><body>site</body></html>"));
    server.route("site.test", "/x", QByteArray("<html><head><title>X</title></head><body>x</body></html>"));
    plainProfile = new QWebEngineProfile(this);
    plainProfile->installUrlSchemeHandler("vesk", new RefuseAll(plainProfile));
    plainView = new QWebEngineView;
    plainPage = new RecordingPage(plainProfile, plainView);
    plainView->setPage(plainPage);
}

void TestBuiltinPages::cleanupTestCase()
{
    sharedWindow.reset();
    // Pages go before their profile.
    plainView->setPage(nullptr);
    delete plainPage;
    delete plainView;
    delete plainProfile;
}

bool TestBuiltinPages::loadPlain(const QUrl& url)
{
    QSignalSpy loaded(plainView, &QWebEngineView::loadFinished);
    plainView->load(url);
    return loaded.wait(20000) && loaded.first().first().toBool();
}

MainWindow& TestBuiltinPages::darkWindow()
{
    if (!sharedWindow) sharedWindow = openWindow(QStringLiteral("vesk"));
    return *sharedWindow;
}

void TestBuiltinPages::cleanup()
{
    I18n::setLanguage(QStringLiteral("en"));
}

std::unique_ptr<MainWindow> TestBuiltinPages::openWindow(const QString& theme, bool httpsOnly)
{
    {
        SettingsStore store;
        VeskSettings settings = store.load();
        settings.theme = theme;
        settings.httpsOnly = httpsOnly;
        store.save(settings);
    }
    auto window = std::make_unique<MainWindow>(false, false);
    // The start page loads from the event loop, so the spy cannot miss it.
    QSignalSpy loaded(window->currentView(), &QWebEngineView::loadFinished);
    window->show();
    if (!loaded.wait(20000)) qWarning("the start page did not load");
    return window;
}

void TestBuiltinPages::newTabPageGetsLanguageAndTheme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("classes");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("placeholder");
    const char* const rows[][7] = {
        {"dark, German", "vesk", "de", "", "rgb(14, 14, 14)", "Neuer Tab", "Privat suchen"},
        {"system, French", "system", "fr", "theme-gray", "rgb(36, 36, 36)", "Nouvel onglet", "Rechercher en privé"},
        {"light, Chinese", "light", "zh", "theme-light", "rgb(255, 255, 255)", "新标签页", "私密搜索"},
        {"light, English", "light", "en", "theme-light", "rgb(255, 255, 255)", "New Tab", "Search privately"},
    };
    for (const auto& row : rows) {
        QTest::newRow(row[0]) << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2]) << QString::fromUtf8(row[3])
                              << QString::fromUtf8(row[4]) << QString::fromUtf8(row[5]) << QString::fromUtf8(row[6]);
    }
}

void TestBuiltinPages::newTabPageGetsLanguageAndTheme()
{
    QFETCH(QString, theme);
    QFETCH(QString, lang);
    QFETCH(QString, classes);
    QFETCH(QString, background);
    QFETCH(QString, title);
    QFETCH(QString, placeholder);

    I18n::setLanguage(lang);
    auto window = openWindow(theme);
    QWebEngineView* view = window->currentView();
    QVERIFY(view);
    QCOMPARE(view->url(), QUrl(QStringLiteral("qrc:/newtab.html")));
    QWebEnginePage* page = view->page();

    QTRY_COMPARE(js(page, QStringLiteral("document.documentElement.lang")).toString(), lang);
    const QStringList themeClasses =
        js(page,
           QStringLiteral("[...document.documentElement.classList].filter(c => c.startsWith('theme-')).join(' ')"))
            .toString()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(themeClasses.join(QLatin1Char(' ')), classes);
    QCOMPARE(js(page, QStringLiteral("getComputedStyle(document.documentElement).backgroundColor")).toString(),
             background);
    // Only the root paints it: a body painting the same colour over it leaves the
    // engine no tile of one colour, and it keeps a bitmap for every tile.
    QCOMPARE(js(page, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
             QStringLiteral("rgba(0, 0, 0, 0)"));
    QCOMPARE(js(page, QStringLiteral("document.title")).toString(), title);
    QCOMPARE(js(page, QStringLiteral("document.querySelector('input[name=q]').placeholder")).toString(), placeholder);
    QTRY_COMPARE(window->tabWidget()->tabText(0), title);
    QVERIFY(addressBar(*window)->text().isEmpty());
    // Without bookmarks the pins section stays out of sight.
    QCOMPARE(js(page, QStringLiteral("document.querySelector('section.pins').hidden")).toBool(), true);
    QCOMPARE(page->backgroundColor(), Theme::pageBase());
}

void TestBuiltinPages::themeAndLanguageChangeReachOpenPages()
{
    auto window = openWindow(QStringLiteral("vesk"));
    QWebEngineView* view = window->currentView();
    QVERIFY(view);
    QWebEnginePage* page = view->page();
    QTRY_COMPARE(js(page, QStringLiteral("document.title")).toString(), QStringLiteral("New Tab"));

    Theme::setCurrent(QStringLiteral("light"));
    window->applyTheme();
    QTRY_COMPARE(js(page, QStringLiteral("document.documentElement.classList.contains('theme-light')")).toBool(), true);
    QCOMPARE(js(page, QStringLiteral("getComputedStyle(document.documentElement).backgroundColor")).toString(),
             QStringLiteral("rgb(255, 255, 255)"));

    Theme::setCurrent(QStringLiteral("system"));
    window->applyTheme();
    QTRY_COMPARE(js(page, QStringLiteral("document.documentElement.className.includes('theme-gray')")).toBool(), true);
    QCOMPARE(js(page, QStringLiteral("document.documentElement.classList.contains('theme-light')")).toBool(), false);

    I18n::setLanguage(QStringLiteral("it"));
    window->applyLanguageUi();
    QTRY_COMPARE(js(page, QStringLiteral("document.title")).toString(), QStringLiteral("Nuova scheda"));
    QCOMPARE(js(page, QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("it"));
}

void TestBuiltinPages::everyPageIsTranslatedInEveryLanguage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("marked"); // at least this many marked texts
    QTest::newRow("new tab") << "qrc:/newtab.html" << 5;
    QTest::newRow("private") << "qrc:/about-private.html" << 5;
    QTest::newRow("filter") << "qrc:/about-filter.html" << 5;
    QTest::newRow("onionize") << "qrc:/onionize.html" << 2;
}

// Every marked text has an entry in every table: switching from German to each
// other language changes it, apart from the product names that read the same.
void TestBuiltinPages::everyPageIsTranslatedInEveryLanguage()
{
    QFETCH(QString, page);
    QFETCH(int, marked);
    QVERIFY(loadPlain(QUrl(page)));
    const QString check = QStringLiteral("(function(){ var same = ['onionize', 'home.filter.link', 'nav.filter', "
                                         "'page.title', 'optional', 'onion.title'];"
                                         "  var els = [...document.querySelectorAll('[data-i18n]')];"
                                         "  var text = e => e.tagName === 'INPUT' ? e.placeholder : e.textContent;"
                                         "  var bad = [];"
                                         "  ['en', 'fr', 'it', 'zh'].forEach(function (lang) {"
                                         "    veskApplyLang('de'); var de = els.map(text);"
                                         "    veskApplyLang(lang);"
                                         "    els.forEach(function (e, i) { var key = e.getAttribute('data-i18n');"
                                         "      if (text(e) === de[i] && !same.includes(key))"
                                         "        bad.push(lang + ':' + key); });"
                                         "  });"
                                         "  return els.length + ' ' + bad.join(','); })()");
    const QString result = js(plainPage, check).toString();
    QVERIFY2(result.endsWith(QLatin1Char(' ')), qPrintable(result));
    QVERIFY2(result.section(QLatin1Char(' '), 0, 0).toInt() >= marked, qPrintable(result));
}

void TestBuiltinPages::unknownLanguageShowsEnglish()
{
    QVERIFY(loadPlain(QUrl(QStringLiteral("qrc:/newtab.html"))));
    QCOMPARE(js(plainPage, QStringLiteral("veskApplyLang('de'); veskApplyLang('xx'); document.documentElement.lang"))
                 .toString(),
             QStringLiteral("en"));
    QCOMPARE(js(plainPage, QStringLiteral("document.title")).toString(), QStringLiteral("New Tab"));
    QCOMPARE(js(plainPage, QStringLiteral("veskApplyLang('__proto__'); document.documentElement.lang")).toString(),
             QStringLiteral("en"));
}

void TestBuiltinPages::onionSwitchAsksTheWindowByTitle()
{
    MainWindow* window = &darkWindow();
    QWebEngineView* view = window->currentView();
    QVERIFY(view);
    QWebEnginePage* page = view->page();
    QCOMPARE(js(page, QStringLiteral("document.querySelector('.onion').getAttribute('aria-checked')")).toString(),
             QStringLiteral("false"));
    QSignalSpy titles(view, &QWebEngineView::titleChanged);
    // The window then starts an Onionize process: a stand-in records it, and a
    // refusal box (no Tor in this build) is answered.
    int starts = 0;
    MainWindow::setDetachedStart([&starts](const QString&, const QStringList&, const QProcessEnvironment&) {
        ++starts;
        return true;
    });
    ModalAnswers answers;
    js(page, QStringLiteral("document.querySelector('.onion').click()"));
    QTRY_VERIFY(!titles.isEmpty());
    QTRY_COMPARE(starts + answers.seen().size(), 1);
    MainWindow::setDetachedStart({});
    QVERIFY(titles.first().first().toString().startsWith(QLatin1String("vesk-onion-toggle-")));
    QCOMPARE(view->url(), QUrl(QStringLiteral("qrc:/newtab.html"))); // the click goes nowhere
    QTRY_COMPARE(view->title(), QStringLiteral("New Tab"));
    QCOMPARE(window->tabWidget()->tabText(0), QStringLiteral("New Tab"));

    view->load(QUrl(QStringLiteral("qrc:/newtab.html#onion")));
    QTRY_COMPARE(js(page, QStringLiteral("document.querySelector('.onion').className")).toString(),
                 QStringLiteral("btn onion on"));
    QCOMPARE(js(page, QStringLiteral("document.querySelector('.onion').getAttribute('aria-checked')")).toString(),
             QStringLiteral("true"));
}

void TestBuiltinPages::searchFormSubmitsToVeskSearch()
{
    QVERIFY(loadPlain(QUrl(QStringLiteral("qrc:/newtab.html"))));
    plainPage->requested.clear();
    // Blank text is not submitted at all.
    js(plainPage, QStringLiteral("document.querySelector('input[name=q]').value = '   ';"
                                 "document.querySelector('form.search').requestSubmit();"));
    js(plainPage, QStringLiteral("document.querySelector('input[name=q]').value = 'a+b c';"
                                 "document.querySelector('form.search').requestSubmit();"));
    QTRY_COMPARE(plainPage->requested.size(), 1);
    QTest::qWait(200);
    QCOMPARE(plainPage->requested.size(), 1);
    const QUrl search = plainPage->requested.first();
    QCOMPARE(search.host(), QStringLiteral("search"));
    QCOMPARE(search.query(QUrl::FullyEncoded), QStringLiteral("q=a%2Bb+c"));
    QCOMPARE(plainPage->url(), QUrl(QStringLiteral("qrc:/newtab.html")));
}

// The whole way in the window: the page's form, the vesk: link, the user's engine.
void TestBuiltinPages::newTabSearchGoesToTheEngine()
{
    MainWindow* window = &darkWindow();
    QWebEngineView* view = window->currentView();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->load(QUrl(QStringLiteral("qrc:/newtab.html")));
    QVERIFY(loaded.wait(20000));
    js(view->page(), QStringLiteral("document.querySelector('input[name=q]').value = 'what is tor';"
                                    "document.querySelector('form.search').requestSubmit();"));
    const QUrl expected = window->searchUrl(QStringLiteral("what is tor"));
    QTRY_COMPARE(view->url(), expected);
}

void TestBuiltinPages::pageScriptIsInstalledOnceAndSparesWebSites()
{
    QWebEngineProfile profile;
    Theme::setCurrent(QStringLiteral("light"));
    Theme::installPageScript(&profile);
    Theme::installPageScript(&profile);
    Theme::installPageScript(nullptr);
    QCOMPARE(profile.scripts()->find(QStringLiteral("vesk-theme")).size(), 1);

    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.load(QUrl(QStringLiteral("http://site.test/")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(js(page, QStringLiteral("document.title")).toString(), QStringLiteral("Site"));
    QCOMPARE(js(page, QStringLiteral("document.documentElement.className")).toString(), QString());
    view.load(QUrl(QStringLiteral("qrc:/about-filter.html")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(js(page, QStringLiteral("document.documentElement.classList.contains('theme-light')")).toBool(), true);

    // Back to the dark look: no script is left to run, and a built-in page has no theme class.
    Theme::setCurrent(QStringLiteral("vesk"));
    Theme::installPageScript(&profile);
    QVERIFY(profile.scripts()->find(QStringLiteral("vesk-theme")).isEmpty());
    view.load(QUrl(QStringLiteral("qrc:/about-private.html")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(js(page, QStringLiteral("document.documentElement.classList.contains('theme-light')")).toBool(), false);
    view.setPage(nullptr);
    delete page;
}

void TestBuiltinPages::addressBarOpensHostsAndSearchesWords()
{
    MainWindow* window = &darkWindow();
    QWebEngineView* view = window->currentView();
    QVERIFY(view);
    QLineEdit* bar = addressBar(*window);

    bar->setText(QStringLiteral("  site.test/x  "));
    QTest::keyClick(bar, Qt::Key_Return);
    QTRY_COMPARE(view->title(), QStringLiteral("X"));
    QCOMPARE(view->url(), QUrl(QStringLiteral("http://site.test/x")));
    QCOMPARE(bar->text(), QStringLiteral("http://site.test/x"));

    // A single word goes to the search engine; nothing asks for a host named "weather".
    server.clearLog();
    bar->setText(QStringLiteral("weather"));
    QTest::keyClick(bar, Qt::Key_Return);
    QTRY_VERIFY(view->url().query().contains(QLatin1String("weather")));
    QCOMPARE(view->url().scheme(), QStringLiteral("https"));
    QVERIFY(!server.sawHost("weather"));
}

void TestBuiltinPages::addressBarUpgradesTypedHttp()
{
    auto window = openWindow(QStringLiteral("vesk"), true);
    QWebEngineView* view = window->currentView();
    QVERIFY(view);
    QLineEdit* bar = addressBar(*window);
    bar->setText(QStringLiteral("http://site.test:80/x"));
    QTest::keyClick(bar, Qt::Key_Return);
    QTRY_COMPARE(view->url(), QUrl(QStringLiteral("https://site.test/x")));
}

void TestBuiltinPages::addressBarNeverShowsAPassword()
{
    MainWindow* window = &darkWindow();
    window->updateAddressBar(QUrl(QStringLiteral("https://user:secret@site.test/a?b=1")));
    QCOMPARE(addressBar(*window)->text(), QStringLiteral("https://user@site.test/a?b=1"));
    window->updateAddressBar(QUrl(QStringLiteral("qrc:/newtab.html")));
    QVERIFY(addressBar(*window)->text().isEmpty());
}

// The float is endless and, without a GPU, repainted every frame: it pauses
// while the window is inactive, minimised or the tab hidden, and resumes.
void TestBuiltinPages::mascotFloatsOnlyWhileTheWindowIsSeen()
{
    auto window = openWindow(QStringLiteral("vesk"));
    QWebEnginePage* page = window->currentView()->page();
    auto floatState = [page] {
        return js(page, QStringLiteral("(function () { var a = document.querySelector('.ksev').getAnimations();"
                                       " return a.length ? a[0].playState : 'none'; })()"))
            .toString();
    };
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(floatState(), QStringLiteral("running"));

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_COMPARE(floatState(), QStringLiteral("paused"));
    // No bubble pops up while nobody looks.
    QTest::qWait(1200);
    QCOMPARE(js(page, QStringLiteral("document.getElementById('quote').classList.contains('show')")).toBool(), false);

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(floatState(), QStringLiteral("running"));

    window->showMinimized();
    QTRY_COMPARE(floatState(), QStringLiteral("paused"));
    window->showNormal();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(floatState(), QStringLiteral("running"));

    // Another tab in front hides the page.
    QWebEngineView* second = window->createTabView();
    QTRY_COMPARE(floatState(), QStringLiteral("paused"));
    window->closeTab(window->tabWidget()->indexOf(second));
    QTRY_COMPARE(floatState(), QStringLiteral("running"));
}

void TestBuiltinPages::jsStringRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("hello");
    QTest::newRow("quotes and backslash") << QStringLiteral("say \"hi\" and 'bye' \\ </script>");
    QTest::newRow("line ends") << QStringLiteral("a\nb\r\nc\u2028d\u2029e");
    QTest::newRow("controls and emoji") << QString::fromUtf8("\x01\t\x7f \xf0\x9f\xa7\x85 \xe6\x96\xb0");
    QTest::newRow("empty") << QString();
}

// The literal parses back to the same text in a real script engine.
void TestBuiltinPages::jsStringRoundTrips()
{
    QFETCH(QString, text);
    const QString literal = jsString(text);
    QVERIFY(!literal.contains(QChar(0x2028)) && !literal.contains(QChar(0x2029)));
    QVERIFY(loadPlain(QUrl(QStringLiteral("qrc:/about-filter.html"))));
    QCOMPARE(js(plainPage, QStringLiteral("(") + literal + QStringLiteral(")")).toString(), text);
}

VESK_WEBTEST_MAIN(TestBuiltinPages)
#include "test_builtinpages.moc"
