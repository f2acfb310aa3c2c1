/*
 * Checks how BrowserProfile sets up the web engine profile for anonymous, in-memory and on-disk
 * windows, and checks the startup note log. A single TestHttpServer gets its site.test routes once
 * in initTestCase. The tests then read the headers of the requests that views and main windows
 * sent to it. init runs before every test: it clears the request log, deletes the saved settings
 * file and the startup log, and unsets VESK_STARTUP_LOG. This keeps a setting or log line written
 * by one test from leaking into the next. Several tests build a real MainWindow and wait for each
 * page load before reading the server log.
 */
#include "browser/browserprofile.h"
#include "storage/privatepaths.h"
#include "storage/settingsstore.h"
#include "tor/startupnote.h"
#include "window/mainwindow.h"

#include "../support/testhttpserver.h"
#include "../support/webtestmain.h"

#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <sys/stat.h>

namespace {

// Exact agent an anonymous window must send, compared byte for byte with both the request header
// and navigator.userAgent.
const QByteArray kAnonAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/131.0.0.0 Safari/537.36";

// File that startupNote appends to when VESK_STARTUP_LOG enables it; init deletes it so each test
// reads only its own lines.
QString startupLog()
{
    return QDir::tempPath() + QStringLiteral("/vesk-startup.log");
}

// A missing or unreadable file yields an empty array, so a log that was never written compares as
// empty instead of failing here.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestBrowserProfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void anonymousIsAlwaysInMemory_data();
    void anonymousIsAlwaysInMemory();
    void diskProfileLivesInPrivateFolder();
    void sendsUserAgentAndLanguages_data();
    void sendsUserAgentAndLanguages();
    void wipeOnExitDropsCookies();
    void appliesSettings();
    void popupsFollowSetting_data();
    void popupsFollowSetting();
    void startupLogNeverFollowsLinks();

private:
    // Shared by every test: routes added in initTestCase stay for the whole run, and only the
    // request log is reset per test.
    TestHttpServer proxy;
};

void TestBrowserProfile::initTestCase()
{
    // If the port cannot be bound, the whole test case stops here instead of later tests timing
    // out on loads.
    QVERIFY(proxy.listen(WebTest::proxyPort()));
    proxy.route("site.test", "/", "<html><body>hello</body></html>");
    TestHttpServer::Response setCookie;
    setCookie.body = "<html><body>set</body></html>";
    // Max-Age gives the cookie an hour's lifetime, so it outlives the session and only an explicit
    // wipe removes it.
    setCookie.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc; Max-Age=3600; Path=/"));
    proxy.route("site.test", "/set", setCookie);
    // The page opens a window as soon as its script runs, so a request for /opened shows whether
    // the popup was allowed.
    proxy.route("site.test", "/popup",
                "<html><body><script>window.open('http://site.test/opened');</script></body></html>");
    proxy.route("site.test", "/opened", "<html><body>opened</body></html>");
}

void TestBrowserProfile::init()
{
    proxy.clearLog();
    // popupsFollowSetting saves settings; removing the file keeps later windows from starting with
    // its blockPopups value.
    QFile::remove(SettingsStore().fileName());
    QFile::remove(startupLog());
    // With the variable unset, only tests that set it themselves produce startup log lines.
    qunsetenv("VESK_STARTUP_LOG");
}

void TestBrowserProfile::anonymousIsAlwaysInMemory_data()
{
    QTest::addColumn<bool>("ephemeral");
    QTest::addColumn<bool>("disk");
    QTest::addColumn<bool>("offTheRecord");
    QTest::addColumn<QByteArray>("note");
    // Even when it asks for disk, an anonymous profile ends up off the record, and the note
    // records the granted disk=0, not the request. Only the last row gets a disk profile.
    QTest::newRow("anonymous asking for disk") << true << true << true << QByteArray("profile ephemeral=1 disk=0\n");
    QTest::newRow("anonymous") << true << false << true << QByteArray("profile ephemeral=1 disk=0\n");
    QTest::newRow("normal in memory") << false << false << true << QByteArray("profile ephemeral=0 disk=0\n");
    QTest::newRow("normal on disk") << false << true << false << QByteArray("profile ephemeral=0 disk=1\n");
}

void TestBrowserProfile::anonymousIsAlwaysInMemory()
{
    QFETCH(bool, ephemeral);
    QFETCH(bool, disk);
    QFETCH(bool, offTheRecord);
    QFETCH(QByteArray, note);
    // Must be set before the profile is built, because construction writes the profile note and
    // the ready line.
    qputenv("VESK_STARTUP_LOG", "1");
    BrowserProfile profile(ephemeral, disk);
    QCOMPARE(profile.webProfile->isOffTheRecord(), offTheRecord);
    // flags.disk reports what the profile got: in the first row disk was requested, yet the flag
    // is false.
    QCOMPARE(profile.flags.disk, !offTheRecord);
    QCOMPARE(readAll(startupLog()), note + "profile ready\n");

    // Keeping logins never makes an in-memory profile's cookies persistent.
    VeskSettings s = VeskSettings::defaults();
    s.keepLogins = true;
    s.clearCookiesOnExit = false;
    // Applies settings that would keep cookies, to show that the off-the-record rows still refuse
    // persistent cookies.
    profile.apply(s);
    QCOMPARE(profile.webProfile->persistentCookiesPolicy(),
             offTheRecord ? QWebEngineProfile::NoPersistentCookies : QWebEngineProfile::AllowPersistentCookies);
}

void TestBrowserProfile::diskProfileLivesInPrivateFolder()
{
    BrowserProfile profile(false, true);
    QCOMPARE(profile.webProfile->persistentStoragePath(), BrowserProfile::storagePath());
    QCOMPARE(BrowserProfile::storagePath(), PrivatePaths::dataDir() + QStringLiteral("/profile"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(BrowserProfile::storagePath()).constData(), &st), 0);
    // Only the owner may read, write or enter the profile folder (mode 0700).
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // The cache path is under the runtime folder, while the HTTP cache itself is kept in memory.
    QCOMPARE(profile.webProfile->cachePath(), PrivatePaths::runtimeDir() + QStringLiteral("/cache"));
    QCOMPARE(profile.webProfile->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
}

void TestBrowserProfile::sendsUserAgentAndLanguages_data()
{
    QTest::addColumn<bool>("anon");
    QTest::newRow("normal") << false;
    QTest::newRow("anonymous") << true;
}

void TestBrowserProfile::sendsUserAgentAndLanguages()
{
    QFETCH(bool, anon);
    MainWindow w(anon, false);
    QWebEngineView* view = w.currentView();
    // Waits for the window's first page before navigating, so the next wait really covers the
    // site.test load.
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/")));
    QVERIFY(WebTest::waitForLoad(view));
    QVERIFY(!proxy.requests().isEmpty());
    // The last logged request is the page just loaded, so its headers are the ones the view sent.
    const TestHttpServer::Request r = proxy.requests().constLast();
    const QByteArray agent = r.headers.value("user-agent");
    QVERIFY2(!agent.contains("QtWebEngine"), agent.constData());
    if (anon) {
        QCOMPARE(agent, kAnonAgent);
        // Anonymous windows send a fixed language list in place of the engine's own.
        QCOMPARE(r.headers.value("accept-language"), QByteArray("en-US,en;q=0.9"));
    } else {
        // A normal window keeps the engine's own languages.
        QVERIFY(agent.startsWith("Mozilla/5.0"));
        // The header must equal what the profile reports, whatever languages the engine picked.
        QCOMPARE(r.headers.value("accept-language"), w.browserProfile().webProfile->httpAcceptLanguage().toLatin1());
    }
    // Scripts see the same.
    QCOMPARE(WebTest::runJs(view->page(), QStringLiteral("navigator.userAgent")).toByteArray(), agent);
}

void TestBrowserProfile::wipeOnExitDropsCookies()
{
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/set")));
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/")));
    QVERIFY(WebTest::waitForLoad(view));
    // The cookie set by /set comes back on the next request, which proves it was stored before the
    // wipe.
    QCOMPARE(proxy.requests().constLast().headers.value("cookie"), QByteArray("session=abc"));

    VeskSettings s = VeskSettings::defaults();
    // The wipe below is only expected to drop cookies because the default settings ask for it.
    QVERIFY(s.clearCookiesOnExit);
    w.browserProfile().wipeOnExit(s);
    // Without this pause the next load could go out before the deletion has finished.
    QTest::qWait(300); // the cookie store works asynchronously
    view->load(QUrl(QStringLiteral("http://site.test/")));
    QVERIFY(WebTest::waitForLoad(view));
    // No cookie header at all: value() of a missing header is an empty array.
    QCOMPARE(proxy.requests().constLast().headers.value("cookie"), QByteArray());
}

void TestBrowserProfile::appliesSettings()
{
    BrowserProfile profile(false, false);
    VeskSettings s = VeskSettings::defaults();
    s.lowRamMode = true;
    s.blockPopups = false;
    // The duplicate "a" is stored once, so the profile keeps two names.
    s.enabledExtensions = {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")};
    s.extensionsOn = true;
    profile.apply(s);
    QWebEngineSettings* engine = profile.webProfile->settings();
    // Low RAM mode caps the HTTP cache at 8 MiB (8 * 1024 * 1024 = 8388608 bytes).
    QCOMPARE(profile.webProfile->httpCacheMaximumSize(), 8 * 1024 * 1024);
    QVERIFY(!engine->testAttribute(QWebEngineSettings::TouchIconsEnabled));
    QVERIFY(engine->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    QVERIFY(!engine->testAttribute(QWebEngineSettings::PlaybackRequiresUserGesture));
    QVERIFY(engine->testAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly));
    QCOMPARE(profile.enabledExtensions.size(), 2);
    // Extensions are switched on in the settings, yet this in-memory profile reports them
    // inactive.
    QVERIFY(!profile.flags.extensionsActive); // an in-memory profile cannot hold extensions

    s.lowRamMode = false;
    s.blockPopups = true;
    // Applying again on the same profile changes the settings object fetched above, so engine
    // still reflects the new values.
    profile.apply(s);
    // Zero is the engine's own choice of cache size, so leaving low RAM mode removes the cap.
    QCOMPARE(profile.webProfile->httpCacheMaximumSize(), 0);
    QVERIFY(engine->testAttribute(QWebEngineSettings::TouchIconsEnabled));
    QVERIFY(!engine->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
}

void TestBrowserProfile::popupsFollowSetting_data()
{
    QTest::addColumn<bool>("block");
    QTest::addColumn<int>("tabs");
    // A blocked popup leaves the single starting tab; an allowed one adds a second tab.
    QTest::newRow("blocked") << true << 1;
    QTest::newRow("allowed") << false << 2;
}

void TestBrowserProfile::popupsFollowSetting()
{
    QFETCH(bool, block);
    QFETCH(int, tabs);
    VeskSettings s = VeskSettings::defaults();
    s.blockPopups = block;
    // Saved before the window is built, so the window starts with this blockPopups value.
    SettingsStore().save(s);
    MainWindow w(false, false);
    QWebEngineView* view = w.currentView();
    QVERIFY(WebTest::waitForLoad(view));
    view->load(QUrl(QStringLiteral("http://site.test/popup")));
    QVERIFY(WebTest::waitForLoad(view));
    // window.open runs after the load finishes, so the tab count is checked only after a second's
    // pause.
    QTest::qWait(1000);
    QCOMPARE(w.tabWidget()->count(), tabs);
    QCOMPARE(proxy.sawHost("site.test") && !proxy.requests().isEmpty(), true);
    bool opened = false;
    for (const TestHttpServer::Request& r : proxy.requests())
        opened = opened || r.path == "/opened";
    QCOMPARE(opened, !block);
}

void TestBrowserProfile::startupLogNeverFollowsLinks()
{
    qputenv("VESK_STARTUP_LOG", "1");
    const QString target = QDir::tempPath() + QStringLiteral("/victim");
    QFile victim(target);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("precious\n");
    victim.close();
    // The log path is made a symbolic link to another file; writing the note must leave that
    // file's content unchanged.
    QVERIFY(QFile::link(target, startupLog()));
    startupNote(QStringLiteral("tor: start"));
    QCOMPARE(readAll(target), QByteArray("precious\n"));

    // With the link gone, the next note creates a fresh log file holding only its own line.
    QFile::remove(startupLog());
    startupNote(QStringLiteral("tor: start"));
    QCOMPARE(readAll(startupLog()), QByteArray("tor: start\n"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(startupLog()).constData(), &st), 0);
    // The new log is readable and writable by its owner alone (mode 0600).
    QCOMPARE(int(st.st_mode & 0777), 0600);

    // A value with a trailing space does not enable logging, so the file still holds only the
    // earlier line.
    qputenv("VESK_STARTUP_LOG", "1 ");
    startupNote(QStringLiteral("ignored"));
    QCOMPARE(readAll(startupLog()), QByteArray("tor: start\n"));
}

VESK_WEBTEST_MAIN(TestBrowserProfile)
#include "test_browserprofile.moc"
