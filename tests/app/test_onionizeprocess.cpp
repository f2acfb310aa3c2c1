// The real program as a normal window starts its Onionize child ("--anon
// --tor"), on the private Tor network of the suite: its whole process tree is
// traced at the socket level while it loads a page and runs the settings
// page's Tor release lookup and update check, once with a clean environment
// and once with hostile engine flags. Also: closing the window stops the Tor
// it started (and only that one), and a refusal ends with status 3 once its
// box is closed by its button.
//
// The program is driven only from outside, as a user with a screen reader
// would: a page address on its command line, its window's title and close
// request over X, its buttons and texts over the accessibility bus. Every
// server the test runs listens on 127.0.0.1; the browser reaches each by a
// name that only the private network's Tor client maps there, the services
// it knows by their real https names, served with a certificate that only
// the traced process trusts.

#include "storage/privatepaths.h"
#include "tor/torcontrol.h"
#include "ui/i18n.h"

#include "../support/atspi.h"
#include "../support/privatebus.h"
#include "../support/testenv.h"
#include "../support/testhttpserver.h"
#include "../support/torfixture.h"
#include "../support/xvfbrun.h"
#include "../support/xwindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// A made-up name for the page; the private network's client maps it to the
// page server on 127.0.0.1, so the browser never sees a loopback address.
const char kSite[] = "site.vesk.test";
// The services an Onionize window asks, by their real names: the client maps
// each to the https stand-in on 127.0.0.1:443.
const char* const kServices[] = {"www.torproject.org", "api.github.com", "check.torproject.org",
                                 "onionoo.torproject.org"};

const char kProgramName[] = "Vesk Browser";

// The real program in a process group of its own, so that a check failing
// half-way still ends all of it: strace, the browser and its helpers.
class BrowserProcess : public QProcess
{
public:
    BrowserProcess()
    {
        setChildProcessModifier([] { ::setsid(); });
    }
    // Everything it wrote to its standard error so far.
    QByteArray errors()
    {
        said += readAllStandardError();
        return said;
    }
    ~BrowserProcess() override
    {
        if (state() == QProcess::NotRunning) return;
        ::kill(-pid_t(processId()), SIGKILL);
        waitForFinished(5000);
    }

private:
    QByteArray said;
};

// The real program, started as a normal window starts its Onionize child
// (with pages to open after the switches). With a trace file, strace follows
// its whole process tree; with a trust folder, that folder is the only store
// of certificates the process sees (a mount namespace of its own).
std::unique_ptr<BrowserProcess> startBrowser(const QProcessEnvironment& env, const QStringList& urls = {},
                                             const QString& traceFile = QString(), const QString& trustDir = QString())
{
    QStringList command =
        QStringList{TestEnv::browserExecutable(), QStringLiteral("--anon"), QStringLiteral("--tor")} + urls;
    if (!traceFile.isEmpty())
        command = QStringList{QStringLiteral("strace"),
                              QStringLiteral("-f"),
                              QStringLiteral("--seccomp-bpf"),
                              QStringLiteral("-qq"),
                              QStringLiteral("-yy"),
                              QStringLiteral("-s"),
                              QStringLiteral("256"),
                              QStringLiteral("-e"),
                              QStringLiteral("trace=connect,sendto,sendmsg"),
                              QStringLiteral("-e"),
                              QStringLiteral("signal=none"),
                              QStringLiteral("-o"),
                              traceFile} +
                  command;
    if (!trustDir.isEmpty())
        command = QStringList{QStringLiteral("unshare"),
                              QStringLiteral("--mount"),
                              QStringLiteral("--propagation"),
                              QStringLiteral("private"),
                              QStringLiteral("--"),
                              QStringLiteral("sh"),
                              QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""),
                              trustDir} +
                  command;
    auto p = std::make_unique<BrowserProcess>();
    p->setProcessEnvironment(env);
    p->start(command.takeFirst(), command);
    return p;
}

// Waits for the process to end while the stand-in servers answer; its exit
// status, or -1 when it crashed or had to be killed.
int exitStatus(QProcess& p, int timeoutMs = 60000)
{
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The mapped window whose title contains `text`.
xcb_window_t windowTitled(const XConnection& x, const QString& text)
{
    for (const auto& w : x.mappedWindows())
        if (QString::fromUtf8(x.title(w.first)).contains(text)) return w.first;
    return XCB_WINDOW_NONE;
}

// The name of the first object of the role whose name passes the test.
QString nameWhere(const QList<AtSpi::Node>& nodes, quint32 role, const std::function<bool(const QString&)>& test)
{
    for (const AtSpi::Node& node : nodes)
        if (node.role == role && test(node.name)) return node.name;
    return QString();
}

// Processes that run the given executable.
QList<qint64> processesRunning(const QString& exe)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe) pids << pid;
    }
    return pids;
}

struct Trace
{
    QStringList violations;
    int torConnections = 0;
    bool ipv6Probe = false;
};

// Reads an strace log (-f -yy) of connect, sendto and sendmsg. Allowed: TCP to
// 127.0.0.1:9250; Unix sockets of the X server, of D-Bus (the system's, or the
// given bus) and Tor's control socket; netlink (the kernel's own interface).
// Anything else is a leak: any other TCP or UDP destination, any datagram
// sent, any name server asked.
Trace readTrace(const QString& path, const QString& controlSocket, const QString& busSocket)
{
    Trace trace;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        trace.violations << QStringLiteral("no trace at ") + path;
        return trace;
    }
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+(connect|sendto|sendmsg)\\(\\d+(<.*?>)?, (.*)$"));
    static const QRegularExpression unixPath(QStringLiteral("sun_path=@?\"([^\"]*)\""));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch()) continue;
        const QString name = m.captured(1);
        const QString socket = m.captured(2);
        const QString rest = m.captured(3);
        const bool failed = rest.contains(QLatin1String(" = -1 ")) && !rest.contains(QLatin1String("EINPROGRESS"));
        if (name == QLatin1String("connect")) {
            if (rest.contains(QLatin1String("sa_family=AF_UNIX"))) {
                const QString target = unixPath.match(rest).captured(1);
                const bool allowed = target.contains(QLatin1String("/.X11-unix/X")) ||
                                     target.contains(QLatin1String("dbus")) || target == busSocket ||
                                     target == controlSocket;
                if (!allowed && !failed) trace.violations << line;
            } else if (rest.contains(QLatin1String("sa_family=AF_INET6"))) {
                // The engine's IPv6 reachability probe: a datagram socket
                // connected to a public address to learn the route, with no
                // datagram sent (checked below). No switch of this engine
                // version turns it off.
                const bool probe = socket.startsWith(QLatin1String("<UDPv6")) &&
                                   rest.contains(QLatin1String("htons(53)")) &&
                                   rest.contains(QLatin1String("\"2001:4860:4860::8888\""));
                if (probe)
                    trace.ipv6Probe = true;
                else
                    trace.violations << line;
            } else if (rest.contains(QLatin1String("sa_family=AF_INET"))) {
                const bool tor = rest.contains(QLatin1String("sin_port=htons(9250)")) &&
                                 rest.contains(QLatin1String("inet_addr(\"127.0.0.1\")")) &&
                                 !socket.startsWith(QLatin1String("<UDP"));
                if (tor)
                    ++trace.torConnections;
                else
                    trace.violations << line;
            } else if (!rest.contains(QLatin1String("sa_family=AF_NETLINK")) &&
                       !rest.contains(QLatin1String("sa_family=AF_UNSPEC"))) {
                trace.violations << line;
            }
            continue;
        }
        // sendto / sendmsg: never a datagram, never to an address, TCP only to Tor.
        const bool datagram = socket.startsWith(QLatin1String("<UDP"));
        const bool addressed = rest.contains(QLatin1String("sa_family=AF_INET"));
        const bool otherTcp = socket.startsWith(QLatin1String("<TCP")) && socket.contains(QLatin1String("->")) &&
                              !socket.contains(QLatin1String("->127.0.0.1:9250]"));
        if (datagram || addressed || otherTcp) trace.violations << line;
    }
    return trace;
}

const char kHostileFlags[] = "-- \"--proxy-server=direct://\" --\"no-proxy-server\" --proxy-server=direct:// "
                             "--no-proxy-server --host-resolver-rules=\"MAP * 127.0.0.1\" "
                             "\"--proxy-server=socks5://127.0.0.1:1\"";

} // namespace

class TestOnionizeProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_net;
    QTemporaryDir m_trust;
    QString m_script;
    bool m_netStarted = false;
    bool m_netReady = false;
    TestHttpServer m_site;     // plain http, the page
    TestHttpServer m_services; // https on 443, the services' stand-in
    PrivateBus m_bus;          // session and accessibility bus of the browser
    std::unique_ptr<AtSpi> m_atspi;
    // One X connection for the whole run: an X server resets when its last
    // client leaves, and a connection made during a reset fails.
    XConnection m_x;
    QProcessEnvironment m_env;

    QString torDataDir() const { return PrivatePaths::runtimeDir() + QStringLiteral("/tor-data"); }
    QString busSocket() const { return m_bus.address().section(QLatin1String("path="), 1).section(',', 0, 0); }

    void runScript(const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"), QStringList{m_script} + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

    // The private network, whose client maps the test's names to 127.0.0.1.
    void startNetwork()
    {
        if (m_netStarted) return;
        const QString data = torDataDir();
        QDir(data).removeRecursively();
        QVERIFY(PrivatePaths::makePrivateDir(data));
        QFile mappings(m_net.filePath(QStringLiteral("client-mappings")));
        QVERIFY(mappings.open(QIODevice::WriteOnly));
        mappings.write(QByteArray("MapAddress ") + kSite + " 127.0.0.1\n");
        for (const char* service : kServices)
            mappings.write(QByteArray("MapAddress ") + service + " 127.0.0.1\n");
        mappings.close();
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        m_netStarted = true;
        runScript({QStringLiteral("start"), m_net.path(), TorFixture::builtBundle(), data, TorControl::socketPath(),
                   TorControl::cookiePath(), QString::number(QCoreApplication::applicationPid()), mappings.fileName()},
                  env);

        // Bootstrapping takes some 20 to 30 s: wait until the page's name reaches
        // its server through it.
        QElapsedTimer timer;
        timer.start();
        bool through = false;
        while (!through && timer.elapsed() < 180000) {
            QTcpSocket probe;
            probe.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9250));
            probe.connectToHost(QLatin1String(kSite), m_site.port());
            through = probe.waitForConnected(10000);
            if (!through) QTest::qWait(2000);
        }
        if (!through) runScript({QStringLiteral("logs"), m_net.path()}, env); // what each tor last said
        QVERIFY2(through, "the private network carries no connection to the page server");
        m_netReady = true;
        qInfo("private network ready after %lld s", timer.elapsed() / 1000);
    }

    // The stand-in's certificate as the one entry of a hashed certificate folder.
    void makeTrustFolder()
    {
        const QString pem = m_trust.filePath(QStringLiteral("stand-in.pem"));
        QFile file(pem);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_services.certificate().toPem());
        file.close();
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-hash"),
                                                  QStringLiteral("-noout"), QStringLiteral("-in"), pem});
        QVERIFY(openssl.waitForFinished(10000) && openssl.exitCode() == 0);
        const QString hash = QString::fromLatin1(openssl.readAllStandardOutput().trimmed());
        QVERIFY(QFile::rename(pem, m_trust.filePath(hash + QStringLiteral(".0"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
        for (const char* tool : {"tor-gencert", "strace", "unshare", "openssl", "dbus-daemon"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        m_script = TestEnv::sourceDir() + QStringLiteral("/tests/tor/privatetornet.sh");
        QVERIFY(m_x.ok());
        QVERIFY(m_bus.start());
        m_atspi = std::make_unique<AtSpi>(m_bus.address());

        QVERIFY(m_site.listen());
        m_site.route(kSite, "/page",
                     QByteArray("<html><head><title>Reached through Tor</title></head><body>hello</body></html>"));

        // 443 is free to bind as root of the test's own namespace.
        QVERIFY2(m_services.listen(443), "cannot listen on 127.0.0.1:443");
        QStringList names;
        for (const char* service : kServices)
            names << QLatin1String(service);
        QVERIFY(m_services.enableTls(names));
        m_services.requireTls();
        TestHttpServer::Response releases;
        releases.body = "tor-expert-bundle-linux-x86_64-14.0.4.tar.gz tor-expert-bundle-linux-aarch64-14.0.4.tar.gz";
        m_services.route("www.torproject.org", "/download/tor/", releases);
        TestHttpServer::Response latest;
        latest.contentType = "application/json";
        latest.body = R"({"tag_name":"v1.2.0"})";
        m_services.route("api.github.com", "/repos/vesk-browser/vesk-browser/releases/latest", latest);
        TestHttpServer::Response check;
        check.contentType = "application/json";
        check.body = R"({"IsTor":true,"IP":"127.0.0.1"})";
        m_services.route("check.torproject.org", "/api/ip", check);
        TestHttpServer::Response onionoo;
        onionoo.contentType = "application/json";
        onionoo.body = R"({"relays":[{"nickname":"relay1","country_name":"Iceland","as_name":"Example"}]})";
        m_services.route("onionoo.torproject.org", "/details", onionoo);
        makeTrustFolder();

        m_env = QProcessEnvironment::systemEnvironment(); // with the private bus
        m_env.insert(QStringLiteral("VESK_TOR_DIR"), TorFixture::builtBundle());
        // As on a desktop with a screen reader: Qt shows the widgets on the
        // accessibility bus, which the test reads and presses.
        m_env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    void cleanupTestCase()
    {
        if (m_netStarted) runScript({QStringLiteral("stop"), m_net.path()}, QProcessEnvironment::systemEnvironment());
    }

    // No Tor yet on the port: the process starts its own, and stops it and
    // removes its data folder when its window is closed.
    void closingStopsTheTorItStarted()
    {
        const QString torExe = QFileInfo(TorFixture::builtBundle() + QStringLiteral("/tor")).canonicalFilePath();
        QVERIFY(processesRunning(torExe).isEmpty());
        const XConnection& x = m_x;
        std::unique_ptr<BrowserProcess> browser = startBrowser(m_env);
        xcb_window_t window = XCB_WINDOW_NONE;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (window = windowTitled(x, QLatin1String(kProgramName))) != XCB_WINDOW_NONE; }, 90000),
                 browser->errors().constData());
        const QList<qint64> started = processesRunning(torExe);
        QCOMPARE(started.size(), 1);
        QVERIFY(QFileInfo::exists(torDataDir()));
        x.askToClose(window);
        QCOMPARE(exitStatus(*browser), 0);
        QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(started.first())));
        QVERIFY(!QFileInfo::exists(torDataDir()));
    }

    void refusalEndsWithStatusThreeAfterItsButton()
    {
        QTemporaryDir tmp;
        const QString bundle = tmp.path() + QStringLiteral("/<b>x</b>"); // empty: nothing verifies
        QVERIFY(QDir().mkpath(bundle));
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("VESK_TOR_DIR"), bundle);
        std::unique_ptr<BrowserProcess> browser = startBrowser(env);
        const AtSpi& atspi = *m_atspi;
        const QString ok = QStringLiteral("OK");
        AtSpi::Node button;
        QVERIFY2(QTest::qWaitFor([&] { return !(button = atspi.find(AtSpi::kPushButton, ok)).path.isEmpty(); }, 60000),
                 browser->errors().constData());
        QTest::qWait(500); // the box is a modal loop of its own: let it settle
        const QList<AtSpi::Node> nodes = atspi.everything();
        QStringList names;
        for (const AtSpi::Node& node : nodes)
            names << node.name;
        const QString said = names.join(QLatin1Char('|'));
        QVERIFY2(names.contains(QLatin1String(kProgramName)), qPrintable(said)); // the box's title
        QVERIFY2(names.contains(I18n::tr(QStringLiteral("integrity.body"))), qPrintable(said));
        // The folder's name is shown as the characters it is, not as markup.
        const QString detail = QStringLiteral("Tor integrity check failed for ") +
                               QFileInfo(bundle).canonicalFilePath() + QStringLiteral(":\n");
        QVERIFY2(!nameWhere(nodes, AtSpi::kLabel, [&](const QString& t) { return t.startsWith(detail); }).isEmpty(),
                 qPrintable(said));
        QVERIFY(browser->state() == QProcess::Running); // it waits for the button
        QVERIFY(atspi.press(button));
        QCOMPARE(exitStatus(*browser), 3);
        QVERIFY(QString::fromLocal8Bit(browser->errors())
                    .contains(QLatin1String("Vesk: Onionize refused: Tor integrity check failed")));
    }

    void talksOnlyToTor_data()
    {
        QTest::addColumn<bool>("hostile");
        QTest::newRow("clean environment") << false;
        QTest::newRow("hostile engine flags") << true;
    }

    void talksOnlyToTor()
    {
        QFETCH(bool, hostile);
        startNetwork();
        if (!m_netReady) QFAIL("no private Tor network");
        QFile pidFile(m_net.path() + "/client/vesk.pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 client = pidFile.readAll().trimmed().toLongLong();
        QProcessEnvironment env = m_env;
        if (hostile)
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromLatin1(kHostileFlags));
        else
            env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        m_site.clearLog();
        m_services.clearLog();
        const QString traceFile =
            TestEnv::artifactsDir() +
            QStringLiteral("/onionize-trace-%1.txt").arg(hostile ? QStringLiteral("hostile") : QStringLiteral("clean"));
        QFile::remove(traceFile);
        const XConnection& x = m_x;
        const AtSpi& atspi = *m_atspi;
        const QString page = QStringLiteral("http://%1:%2/page").arg(QLatin1String(kSite)).arg(m_site.port());
        std::unique_ptr<BrowserProcess> browser = startBrowser(env, {page}, traceFile, m_trust.path());
        const auto failed = [&browser](const char* what) -> QByteArray {
            return QByteArray(what) + '\n' + browser->errors();
        };

        // The page came through the private network: its title is the window's.
        xcb_window_t window = XCB_WINDOW_NONE;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (window = windowTitled(x, QStringLiteral("Reached through Tor"))) != XCB_WINDOW_NONE; },
                120000),
            failed("the page did not load").constData());
        QVERIFY(m_site.sawHost(kSite));

        // Settings tab: the release lookup and the update check, both pressed.
        AtSpi::Node settings;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !(settings = atspi.find(AtSpi::kPushButton, I18n::tr(QStringLiteral("settings"))))
                                     .path.isEmpty();
                     },
                     30000),
                 failed("no settings button on the accessibility bus").constData());
        QVERIFY(atspi.press(settings));
        AtSpi::Node lookupButton, updateButton;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         lookupButton = atspi.find(AtSpi::kPushButton, I18n::tr(QStringLiteral("check.tor")));
                         updateButton = atspi.find(AtSpi::kPushButton, I18n::tr(QStringLiteral("update.check")));
                         return !lookupButton.path.isEmpty() && !updateButton.path.isEmpty();
                     },
                     30000),
                 failed("the settings tab did not open").constData());
        // The update script, whose downloads would not go through Tor, is not offered.
        const AtSpi::Node script = atspi.find(AtSpi::kPushButton, I18n::tr(QStringLiteral("update.tor")));
        QVERIFY(!script.path.isEmpty());
        QVERIFY(!script.enabled);
        QCOMPARE(script.description, I18n::tr(QStringLiteral("tor.update.onion")));
        QVERIFY(atspi.press(lookupButton));
        QVERIFY(atspi.press(updateButton));

        const QString latestPrefix = I18n::tr(QStringLiteral("tor.latest")).section(QStringLiteral("%1"), 0, 0);
        QString lookup, update;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<AtSpi::Node> nodes = atspi.everything();
                         lookup = nameWhere(nodes, AtSpi::kLabel, [&](const QString& t) {
                             return t.startsWith(latestPrefix) || t == I18n::tr(QStringLiteral("tor.latest.fail"));
                         });
                         update = nameWhere(nodes, AtSpi::kLabel, [](const QString& t) {
                             return t == I18n::tr(QStringLiteral("update.latest")) ||
                                    t == I18n::tr(QStringLiteral("update.error")) ||
                                    t.contains(I18n::tr(QStringLiteral("update.open")));
                         });
                         return !lookup.isEmpty() && !update.isEmpty();
                     },
                     60000),
                 failed("the lookups did not finish").constData());
        QCOMPARE(lookup, I18n::tr(QStringLiteral("tor.latest")).arg(QStringLiteral("14.0.4")));
        QCOMPARE(update, I18n::tr(QStringLiteral("update.latest")));
        // Both asked the stand-in by the services' real names, which only the
        // private network's client maps to it.
        QStringList asked;
        for (const TestHttpServer::Request& r : m_services.requests())
            asked << QString::fromLatin1(r.host + r.path);
        QVERIFY2(asked.contains(QStringLiteral("www.torproject.org/download/tor/")) &&
                     asked.contains(QStringLiteral("api.github.com/repos/vesk-browser/vesk-browser/releases/latest")),
                 qPrintable(asked.join(' ')));

        // Closed as a window manager closes it.
        x.askToClose(window);
        QCOMPARE(exitStatus(*browser), 0);

        const Trace trace = readTrace(traceFile, TorControl::socketPath(), busSocket());
        QVERIFY2(trace.violations.isEmpty(), qPrintable(trace.violations.join('\n')));
        QVERIFY(trace.torConnections > 0);
        if (trace.ipv6Probe) qInfo("the engine's IPv6 reachability probe connected (it sends nothing)");

        // The reused Tor is not this process's: it keeps running, with its folder.
        QVERIFY(client > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(client)));
        QVERIFY(QFileInfo::exists(torDataDir() + QStringLiteral("/control.sock")));
    }
};

int main(int argc, char** argv)
{
    if (!runUnderOwnXServer(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    TestOnionizeProcess tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_onionizeprocess.moc"
