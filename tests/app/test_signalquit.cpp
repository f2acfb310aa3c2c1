// The real executable, ended the way a logout, `kill` or Ctrl+C ends it: the
// first signal must quit as the window's close does, a second one at once.

#include "../support/freshsession.h"
#include "../support/testenv.h"
#include "../support/testhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

namespace {

// The page fetches /loaded once it has loaded, so waiting for that request means the page and its
// cookie have arrived.
const char kPage[] = "<html><body>cookie page<script>onload = () => fetch('/loaded')</script></body></html>";

class Browser
{
public:
    // The browser runs in the session's own environment and uses the test proxy. Its stderr is
    // forwarded into the test's output.
    Browser(const FreshSession& session, quint16 proxyPort, const QStringList& args)
    {
        process.setProcessEnvironment(session.environment(proxyPort));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TestEnv::browserExecutable(), args);
    }
    // A browser still running when a test fails is killed here, so it does not outlive the test.
    ~Browser()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // The signal is sent straight to the process id, because QProcess can only send SIGTERM or
    // SIGKILL.
    void signal(int sig) { ::kill(pid_t(process.processId()), sig); }

    QProcess process;
};

// Processes whose executable is the build's bundled tor.
QStringList bundledTorPids()
{
    // A process's /proc exe link points at the resolved path, so the build path is resolved too
    // before comparing; processes whose link cannot be read give an empty target and never match.
    const QString tor = QFileInfo(TestEnv::buildDir() + QStringLiteral("/tor/tor")).canonicalFilePath();
    QStringList pids;
    // Only numeric entries in /proc are processes.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (pid.front().isDigit() && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == tor) pids << pid;
    return pids;
}

bool socksPortOpen()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 9250);
    return socket.waitForConnected(300);
}

} // namespace

class TestSignalQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void signalEndsLikeQuit_data();
    void signalEndsLikeQuit();
    void secondSignalEndsAtOnce();
    void cookiesAfterSignal_data();
    void cookiesAfterSignal();
    void onionizeWindowStopsItsTor();

private:
    // Polls the proxy's request log for a path; the default limit is 60 seconds.
    bool waitForPath(const QByteArray& path, int timeoutMs = 60000);

    TestHttpServer proxy;
};

void TestSignalQuit::initTestCase()
{
    // TLS for site.test lets cookiesAfterSignal load the page over https; the other tests use
    // plain http.
    QVERIFY(proxy.listen());
    QVERIFY(proxy.enableTls({QStringLiteral("site.test")}));
    TestHttpServer::Response page;
    page.body = kPage;
    // Max-Age makes the cookie persistent, so only the browser's exit handling decides whether it
    // survives a restart.
    page.headers << qMakePair(QByteArray("Set-Cookie"), QByteArray("vesktest=kept; Max-Age=86400; Path=/"));
    proxy.route("site.test", "/cookie", page);
    proxy.route("site.test", "/loaded", "ok");
}

void TestSignalQuit::init()
{
    // The log is cleared before each test so waitForPath cannot match requests from an earlier
    // test.
    proxy.clearLog();
}

bool TestSignalQuit::waitForPath(const QByteArray& path, int timeoutMs)
{
    // qWaitFor runs the event loop between checks, which lets the proxy accept and log the
    // browser's requests.
    return QTest::qWaitFor(
        [&] {
            for (const TestHttpServer::Request& r : proxy.requests())
                if (r.path == path) return true;
            return false;
        },
        timeoutMs);
}

void TestSignalQuit::signalEndsLikeQuit_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSignalQuit::signalEndsLikeQuit()
{
    QFETCH(int, sig);
    FreshSession session;
    QVERIFY(session.isValid());
    Browser browser(session, proxy.port(), {QStringLiteral("http://site.test/cookie")});
    QVERIFY(waitForPath("/loaded"));
    // Nothing writes the settings before the window closes; their file is the
    // trace of an orderly quit.
    QVERIFY(!QFileInfo::exists(session.settingsFile()));

    browser.signal(sig);
    // A normal exit with code 0 shows that the signal went through the regular quit path, not a
    // default signal death.
    QVERIFY(browser.process.waitForFinished(30000));
    QCOMPARE(browser.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(browser.process.exitCode(), 0);
    QVERIFY2(QFileInfo::exists(session.settingsFile()), "the settings were not saved");
}

void TestSignalQuit::secondSignalEndsAtOnce()
{
    FreshSession session;
    QVERIFY(session.isValid());
    Browser browser(session, proxy.port(), {QStringLiteral("http://site.test/cookie")});
    QVERIFY(waitForPath("/loaded"));

    // Two different signals, so the second cannot merge into the first while
    // it is pending: whichever is handled second ends the process by itself.
    browser.signal(SIGTERM);
    browser.signal(SIGHUP);
    QVERIFY(browser.process.waitForFinished(30000));
    // CrashExit means the process was ended by a signal and not by returning from its own quit.
    QCOMPARE(browser.process.exitStatus(), QProcess::CrashExit);
}

void TestSignalQuit::cookiesAfterSignal_data()
{
    QTest::addColumn<bool>("keepLogins");
    QTest::addColumn<bool>("cookieKept");
    // A disk profile either way (extensions on); only kept logins keep cookies.
    QTest::newRow("clearCookiesOnExit") << false << false;
    QTest::newRow("keepLogins") << true << true;
}

void TestSignalQuit::cookiesAfterSignal()
{
    QFETCH(bool, keepLogins);
    QFETCH(bool, cookieKept);
    FreshSession session;
    QVERIFY(session.isValid());
    // clearCookiesOnExit is on in both rows, so only keepLogins decides whether the cookie stays.
    QVERIFY(session.writeSettings({{QStringLiteral("extensionsOn"), true},
                                   {QStringLiteral("keepLogins"), keepLogins},
                                   {QStringLiteral("clearCookiesOnExit"), true}}));
    const QStringList args{QStringLiteral("https://site.test/cookie")};
    {
        Browser first(session, proxy.port(), args);
        QVERIFY(waitForPath("/loaded"));
        first.signal(SIGTERM);
        QVERIFY(first.process.waitForFinished(30000));
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
    }
    // The profile folder on disk shows the cookie had somewhere to persist.
    QVERIFY(QFileInfo::exists(session.home() + QStringLiteral("/.config/Vesk/VeskBrowser/profile")));

    // After the clear, only the second run's requests are in the log.
    proxy.clearLog();
    Browser second(session, proxy.port(), args);
    QVERIFY(waitForPath("/cookie"));
    QByteArray sent;
    for (const TestHttpServer::Request& r : proxy.requests())
        if (r.path == "/cookie") sent = r.headers.value("cookie");
    QCOMPARE(sent.contains("vesktest=kept"), cookieKept);
    second.signal(SIGTERM);
    QVERIFY(second.process.waitForFinished(30000));
    QCOMPARE(second.process.exitCode(), 0);
}

void TestSignalQuit::onionizeWindowStopsItsTor()
{
    if (!QFileInfo::exists(TestEnv::buildDir() + QStringLiteral("/tor/tor"))) QSKIP("this build has no Tor folder");
    // The port must be free beforehand, or a listener that is not the window's Tor would pass the
    // wait below.
    QVERIFY2(!socksPortOpen(), "127.0.0.1:9250 is taken");
    FreshSession session;
    QVERIFY(session.isValid());
    Browser browser(session, proxy.port(), {QStringLiteral("--anon"), QStringLiteral("--tor")});
    // The Onionize start-up opens its window once its own Tor listens.
    QVERIFY2(QTest::qWaitFor(socksPortOpen, 60000), "the Onionize window's Tor did not start");
    // Exactly one bundled tor must run: the one the window started.
    QCOMPARE(bundledTorPids().size(), 1);
    const QString torData = session.runtimeDir() + QStringLiteral("/vesk-browser/tor-data");
    QVERIFY(QFileInfo(torData).isDir());
    QTest::qWait(3000); // the window is up and its exit probe runs

    browser.signal(SIGTERM);
    QVERIFY(browser.process.waitForFinished(30000));
    QCOMPARE(browser.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(browser.process.exitCode(), 0);
    // Tor may end shortly after the browser, so its absence is polled for up to five seconds.
    QVERIFY2(QTest::qWaitFor([] { return bundledTorPids().isEmpty(); }, 5000), "the window's Tor still runs");
    QVERIFY2(!QFileInfo::exists(torData), "the Tor data folder was not removed");
}

QTEST_GUILESS_MAIN(TestSignalQuit)
#include "test_signalquit.moc"
