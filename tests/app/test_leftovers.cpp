// Starts the real executable with a fresh home on an X server of its own,
// visits two test pages, closes the window as a window manager does, and lists
// every file the session left behind: the browser keeps nothing it does not need.

#include "../support/freshsession.h"
#include "../support/testenv.h"
#include "../support/testhttpserver.h"
#include "../support/xvfbrun.h"
#include "../support/xwindows.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

// Stores data through a script cookie and localStorage, then fetches /one-loaded so the server log
// shows that the page ran.
const char kPageOne[] = "<html><head><title>one</title></head><body>one<script>"
                        "document.cookie = 'script=1; max-age=86400'; localStorage.setItem('k', 'v');"
                        "onload = () => fetch('/one-loaded')</script></body></html>";
// Uses sessionStorage and IndexedDB, then reports through /two-loaded.
const char kPageTwo[] = "<html><head><title>two</title></head><body>two<script>"
                        "sessionStorage.setItem('k', 'v'); indexedDB.open('vesk-test', 1);"
                        "onload = () => fetch('/two-loaded')</script></body></html>";

// Reads one key=value line from the desktop entry template in the source tree; the result is empty
// when the file or key is missing.
QString desktopEntryValue(const QString& key)
{
    QFile file(TestEnv::sourceDir() + QStringLiteral("/dist/vesk-browser.desktop.in"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(file.readAll())).captured(1).trimmed();
}

} // namespace

class TestLeftovers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void leavesOnlyTheSettings_data();
    void leavesOnlyTheSettings();

private:
    // Serves the test pages for every row; the browser's environment is given its port.
    TestHttpServer proxy;
};

void TestLeftovers::initTestCase()
{
    QVERIFY(proxy.listen());
    // TLS for site.test lets the second page load over https.
    QVERIFY(proxy.enableTls({QStringLiteral("site.test")}));
    TestHttpServer::Response one;
    one.body = kPageOne;
    // The first page also sets a cookie from the server, beside the one set by its script.
    one.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("server=1; Max-Age=86400; Path=/"));
    proxy.route("site.test", "/one", one);
    proxy.route("site.test", "/two", kPageTwo);
    proxy.route("site.test", "/one-loaded", "ok");
    proxy.route("site.test", "/two-loaded", "ok");
}

void TestLeftovers::leavesOnlyTheSettings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("diskProfile");
    // Three runs: a plain window, an --anon window, and a plain window whose profile is on disk.
    QTest::newRow("memory-only") << QStringList{} << false;
    QTest::newRow("anonymous") << QStringList{QStringLiteral("--anon")} << false;
    QTest::newRow("disk profile") << QStringList{} << true;
}

void TestLeftovers::leavesOnlyTheSettings()
{
    QFETCH(QStringList, args);
    QFETCH(bool, diskProfile);
    FreshSession session;
    QVERIFY(session.isValid());
    // Extensions put the normal window's profile on disk.
    if (diskProfile) QVERIFY(session.writeSettings({{QStringLiteral("extensionsOn"), true}}));
    // The log is cleared so that requests from an earlier row do not count as this row's page
    // loads.
    proxy.clearLog();

    XConnection x;
    QVERIFY(x.ok());
    QProcess browser;
    browser.setProcessEnvironment(session.environment(proxy.port(), true));
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both pages are given as start-up arguments, one over http and one over https.
    browser.start(TestEnv::browserExecutable(),
                  args + QStringList{QStringLiteral("http://site.test/one"), QStringLiteral("https://site.test/two")});
    QVERIFY(browser.waitForStarted());
    const auto saw = [this](const QByteArray& path) {
        for (const TestHttpServer::Request& r : proxy.requests())
            if (r.path == path) return true;
        return false;
    };
    // Waits up to 90 seconds until both pages have run their scripts.
    QVERIFY2(QTest::qWaitFor([&] { return saw("/one-loaded") && saw("/two-loaded"); }, 90000),
             "the two pages did not load");
    QTest::qWait(5000); // idle, as a user reading the pages

    // The window is found by the class the desktop entry names.
    const QByteArray wmClass = desktopEntryValue(QStringLiteral("StartupWMClass")).toUtf8();
    QVERIFY(!wmClass.isEmpty());
    xcb_window_t window = XCB_WINDOW_NONE;
    for (const auto& w : x.mappedWindows())
        if (w.second.split('\0').value(1) == wmClass) window = w.first;
    QVERIFY2(window != XCB_WINDOW_NONE, "no mapped window has the desktop entry's StartupWMClass");
    // The close request comes from outside the browser, as a window manager's would. The browser
    // must then exit normally with code 0.
    x.askToClose(window);
    QVERIFY(browser.waitForFinished(60000));
    QCOMPARE(browser.exitStatus(), QProcess::NormalExit);
    QCOMPARE(browser.exitCode(), 0);

    // Each entry is a relative path followed by its permission bits, for example ".config/Vesk
    // 0700".
    const QStringList home = FreshSession::listing(session.home());
    const QStringList cache = FreshSession::listing(session.cacheHome());
    const QStringList temp = FreshSession::listing(session.tempDir());
    const QStringList runtime = FreshSession::listing(session.runtimeDir());
    qInfo().noquote() << "left under HOME:" << home.join(QStringLiteral(", "));
    qInfo().noquote() << "left under XDG_CACHE_HOME:" << cache.join(QStringLiteral(", "));
    qInfo().noquote() << "left under TMPDIR:" << temp.join(QStringLiteral(", "));
    qInfo().noquote() << "left under XDG_RUNTIME_DIR:" << runtime.join(QStringLiteral(", "));

    // The cache and temporary folders must be left empty in every row.
    QCOMPARE(cache, QStringList());
    QCOMPARE(temp, QStringList());
    const QStringList settings{QStringLiteral(".config 0700"), QStringLiteral(".config/Vesk 0700"),
                               QStringLiteral(".config/Vesk/VeskBrowser.conf 0600")};
    if (!diskProfile) {
        // Without a disk profile, only the settings file and its two folders may remain.
        QCOMPARE(home, settings);
    } else {
        QVERIFY(home.contains(QStringLiteral(".config/Vesk/VeskBrowser/profile 0700")));
        for (const QString& entry : home) {
            const bool settingsEntry = settings.contains(entry);
            // With a disk profile, any entry under .config/Vesk/VeskBrowser is allowed as long as
            // its mode is 0700 or 0600.
            const bool profileEntry =
                entry.startsWith(QLatin1String(".config/Vesk/VeskBrowser")) &&
                (entry.endsWith(QLatin1String(" 0700")) || entry.endsWith(QLatin1String(" 0600")));
            QVERIFY2(settingsEntry || profileEntry, qPrintable(entry));
        }
    }
    // What stays in the runtime folder until logout is private too.
    for (const QString& entry : runtime)
        QVERIFY2(entry.endsWith(QLatin1String(" 0700")) || entry.endsWith(QLatin1String(" 0600")), qPrintable(entry));
}

int main(int argc, char** argv)
{
    // The test runs under an X server of its own; when that fails, it exits with status 1 before
    // any test runs.
    if (!runUnderOwnXServer(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    TestLeftovers tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_leftovers.moc"
