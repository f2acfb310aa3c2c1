// A whole Onionize process, as a normal window starts it ("--anon --tor"), on
// the private Tor network of the suite: its whole process tree is traced at the
// socket level while it loads a page and runs the settings page's update
// checks, once with a clean environment and once with hostile engine flags.
// Also: closing the window stops the Tor it started (and only that one), and a
// refusal ends with status 3 once its box is closed by its button.
//
// The process under test is this executable started again with "--anon --tor":
// it runs the program's own entry, runProcess(), with a hook that drives the
// window the way a user would, and prints what it saw, one line a fact.

#include "app/processentry.h"
#include "browser/localnames.h"
#include "storage/privatepaths.h"
#include "tor/torcontrol.h"
#include "tor/torexitprobe.h"
#include "tor/torintegrity.h"
#include "ui/i18n.h"
#include "ui/settingspage.h"
#include "window/mainwindow.h"

#include "../support/findbutton.h"
#include "../support/showntext.h"
#include "../support/testenv.h"
#include "../support/testhttpserver.h"
#include "../support/torfixture.h"
#include "../support/xvfbrun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <signal.h>

namespace {

// ---- the process under test ----

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString childUrl(const char* host, const char* path)
{
    return QStringLiteral("http://%1:%2%3")
        .arg(QLatin1String(host), qEnvironmentVariable("VESK_E2E_PORT"), QLatin1String(path));
}

// The first visible label of the page whose text passes the test.
QString labelWhere(QWidget* page, const std::function<bool(const QString&)>& test)
{
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->isVisibleTo(page) && test(label->text())) return label->text();
    return QString();
}

// Settings tab: the Tor release lookup and the update check, both on request.
void runUpdateChecks(MainWindow& w)
{
    w.showSettings();
    auto* page = w.findChild<SettingsPage*>();
    if (!page) {
        say(QStringLiteral("no settings page"));
        w.close();
        return;
    }
    QPushButton* script = buttonWithText(page, SettingsPage::buttonText(I18n::tr("update.tor")));
    say(QStringLiteral("update-script %1 %2")
            .arg(script && script->isEnabled() ? QStringLiteral("offered") : QStringLiteral("not-offered"),
                 script ? script->toolTip() : QString()));
    buttonWithText(page, SettingsPage::buttonText(I18n::tr("check.tor")))->click();
    buttonWithText(page, SettingsPage::buttonText(I18n::tr("update.check")))->click();

    const QString latestPrefix = I18n::tr("tor.latest").section(QStringLiteral("%1"), 0, 0);
    auto* poll = new QTimer(&w);
    QObject::connect(poll, &QTimer::timeout, &w, [&w, page, poll, latestPrefix] {
        const QString lookup = labelWhere(
            page, [&](const QString& t) { return t.startsWith(latestPrefix) || t == I18n::tr("tor.latest.fail"); });
        const QString update = labelWhere(page, [](const QString& t) {
            return t == I18n::tr("update.latest") || t == I18n::tr("update.error") ||
                   t.contains(I18n::tr("update.open").toHtmlEscaped());
        });
        if (lookup.isEmpty() || update.isEmpty()) return;
        poll->stop();
        say(QStringLiteral("tor-lookup ") + lookup);
        say(QStringLiteral("update-check ") + update);
        w.close();
    });
    poll->start(200);
}

void browse(MainWindow& w)
{
    QWebEngineView* view = w.currentView();
    QObject::connect(view, &QWebEngineView::loadFinished, &w, [&w, view](bool ok) {
        if (view->url().host() != QLatin1String("10.99.0.1")) return; // the start page
        say(QStringLiteral("page %1 %2").arg(ok ? QStringLiteral("ok") : QStringLiteral("failed"), view->title()));
        runUpdateChecks(w);
    });
    view->load(QUrl(childUrl("10.99.0.1", "/page")));
}

// A refusal box appears before any window: read it, then press its button.
void pressRefusalButton()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || !box->button(QMessageBox::Ok)) continue;
            timer->stop();
            say(QStringLiteral("box ") + box->windowTitle());
            say(QStringLiteral("box-text ") + ShownText::main(*box).replace(QLatin1Char('\n'), QLatin1Char('|')));
            say(QStringLiteral("box-detail ") +
                ShownText::informative(*box).replace(QLatin1Char('\n'), QLatin1Char('|')));
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            return;
        }
    });
    timer->start(200);
}

int runChild(const QByteArray& mode, int argc, char** argv)
{
    // The stand-in servers' address sits on this namespace's loopback
    // interface, but plays a host on the far side of the Tor network.
    LocalNames::leaveOutOwnAddress(QHostAddress(QStringLiteral("10.99.0.1")));
    SettingsPage::setServiceUrlsForTests(QUrl(childUrl("10.99.0.1", "/download/tor/")),
                                         QUrl(childUrl("10.99.0.1", "/releases/latest")));
    TorExitProbe::setServiceRootsForTests(QUrl(childUrl("10.99.0.1", "/check/")),
                                          QUrl(childUrl("10.99.0.1", "/onionoo/")));
    StartupHooks hooks;
    if (mode == "browse") {
        hooks.windowShown = [](MainWindow& w) {
            // A stuck step must not leave the process running.
            QTimer::singleShot(180000, &w, [&w] {
                say(QStringLiteral("timeout"));
                w.close();
            });
            browse(w);
        };
    } else if (mode == "close") {
        hooks.windowShown = [](MainWindow& w) {
            say(QStringLiteral("shown"));
            QTimer::singleShot(1500, &w, [&w] { w.close(); });
        };
    } else if (mode == "refuse") {
        qAddPreRoutine([] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { pressRefusalButton(); }, Qt::QueuedConnection);
        });
    }
    return runProcess(argc, argv, &hooks);
}

// ---- the test ----

struct Run
{
    int exitCode = -1;
    QStringList lines;
    QString stderrText;
};

// Starts the process under test, with strace around it when a trace file is
// given, and serves the stand-in servers while it runs.
Run runBrowser(const QByteArray& mode, const QProcessEnvironment& base, const QString& traceFile = QString(),
               const std::function<void(const QString&)>& onLine = nullptr)
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("VESK_E2E_CHILD"), QString::fromLatin1(mode));
    QStringList args{QStringLiteral("--anon"), QStringLiteral("--tor")};
    QString program = QCoreApplication::applicationFilePath();
    if (!traceFile.isEmpty()) {
        args = QStringList{QStringLiteral("-f"),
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
                           traceFile,
                           program} +
               args;
        program = QStringLiteral("strace");
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run run;
    if (!p.waitForStarted(10000)) return run;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (p.state() != QProcess::NotRunning && timer.elapsed() < 240000) {
        QTest::qWait(100); // the stand-in servers answer from this event loop
        out += p.readAllStandardOutput();
        run.stderrText += QString::fromLocal8Bit(p.readAllStandardError());
        while (out.contains('\n')) {
            const int end = out.indexOf('\n');
            const QString line = QString::fromUtf8(out.left(end));
            out.remove(0, end + 1);
            run.lines << line;
            if (onLine) onLine(line);
        }
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    run.stderrText += QString::fromLocal8Bit(p.readAllStandardError());
    run.lines << QString::fromUtf8(out + p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

QString lineStarting(const QStringList& lines, const QString& prefix)
{
    for (const QString& line : lines)
        if (line.startsWith(prefix)) return line.mid(prefix.size());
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
// 127.0.0.1:9250; Unix sockets of the X server, of D-Bus and Tor's control
// socket; netlink (the kernel's own interface). Anything else is a leak: any
// other TCP or UDP destination, any datagram sent, any name server asked.
Trace readTrace(const QString& path, const QString& controlSocket)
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
                                     target.contains(QLatin1String("dbus")) || target == controlSocket;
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
    QString m_script;
    bool m_netStarted = false;
    bool m_netReady = false;
    TestHttpServer m_servers;
    QProcessEnvironment m_env;

    QString torDataDir() const { return PrivatePaths::runtimeDir() + QStringLiteral("/tor-data"); }

    void runScript(const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"), QStringList{m_script} + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

    // The private network, with exits that resolve every name to this machine.
    void startNetwork()
    {
        if (m_netStarted) return;
        const QString data = torDataDir();
        QDir(data).removeRecursively();
        QVERIFY(PrivatePaths::makePrivateDir(data));
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        m_netStarted = true;
        runScript({QStringLiteral("start"), m_net.path(), TorFixture::builtBundle(), data, TorControl::socketPath(),
                   TorControl::cookiePath(), QString::number(QCoreApplication::applicationPid())},
                  env);

        // Bootstrapping takes some 20 to 30 s: wait until a page loads through it.
        QElapsedTimer timer;
        timer.start();
        bool through = false;
        while (!through && timer.elapsed() < 180000) {
            QTcpSocket probe;
            probe.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9250));
            probe.connectToHost(QStringLiteral("10.99.0.1"), m_servers.port());
            through = probe.waitForConnected(10000);
            if (!through) QTest::qWait(2000);
        }
        if (!through) runScript({QStringLiteral("logs"), m_net.path()}, env); // what each tor last said
        QVERIFY2(through, "the private network carries no connection to 10.99.0.1");
        m_netReady = true;
        qInfo("private network ready after %lld s", timer.elapsed() / 1000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
        if (QStandardPaths::findExecutable(QStringLiteral("tor-gencert")).isEmpty())
            QSKIP("tor-gencert is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) QSKIP("strace is not installed");
        m_script = TestEnv::sourceDir() + QStringLiteral("/tests/tor/privatetornet.sh");
        // The stand-in servers sit on an address of their own on the
        // namespace's loopback interface: the window refuses loopback
        // addresses, and the private exits reach this one like a site.
        QProcess::execute(QStringLiteral("ip"),
                          {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.99.0.1/32"),
                           QStringLiteral("dev"), QStringLiteral("lo")});
        QVERIFY(m_servers.listen(0, QHostAddress(QStringLiteral("10.99.0.1"))));
        m_servers.route("10.99.0.1", "/page",
                        QByteArray("<html><head><title>Reached through Tor</title></head>"
                                   "<body>hello</body></html>"));
        TestHttpServer::Response releases;
        releases.body = "tor-expert-bundle-linux-x86_64-14.0.4.tar.gz tor-expert-bundle-linux-aarch64-14.0.4.tar.gz";
        m_servers.route("10.99.0.1", "/download/tor/", releases);
        TestHttpServer::Response latest;
        latest.contentType = "application/json";
        latest.body = R"({"tag_name":"v1.2.0"})";
        m_servers.route("10.99.0.1", "/releases/latest", latest);
        TestHttpServer::Response check;
        check.contentType = "application/json";
        check.body = R"({"IsTor":true,"IP":"127.0.0.1"})";
        m_servers.route("10.99.0.1", "/check/api/ip", check);
        TestHttpServer::Response onionoo;
        onionoo.contentType = "application/json";
        onionoo.body = R"({"relays":[{"nickname":"relay1","country_name":"Iceland","as_name":"Example"}]})";
        m_servers.route("10.99.0.1", "/onionoo/details", onionoo);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("VESK_TOR_DIR"), TorFixture::builtBundle());
        m_env.insert(QStringLiteral("VESK_E2E_PORT"), QString::number(m_servers.port()));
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
        QList<qint64> started;
        const Run run = runBrowser("close", m_env, QString(), [&](const QString& line) {
            if (line == QLatin1String("shown")) started = processesRunning(torExe);
        });
        QVERIFY2(run.exitCode == 0, qPrintable(run.lines.join('\n') + run.stderrText));
        QCOMPARE(started.size(), 1);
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
        const Run run = runBrowser("refuse", env);
        QVERIFY2(run.exitCode == 3, qPrintable(run.lines.join('\n') + run.stderrText));
        QCOMPARE(lineStarting(run.lines, "box "), QStringLiteral("Vesk Browser"));
        QCOMPARE(lineStarting(run.lines, "box-text "), I18n::tr(QStringLiteral("integrity.body")).replace('\n', '|'));
        // The folder's name is shown as the characters it is.
        QVERIFY2(lineStarting(run.lines, "box-detail ")
                     .startsWith("Tor integrity check failed for " + QFileInfo(bundle).canonicalFilePath() + ":|"),
                 qPrintable(run.lines.join('\n')));
        QVERIFY(run.stderrText.contains(QLatin1String("Vesk: Onionize refused: Tor integrity check failed")));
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
        m_servers.clearLog();
        const QString traceFile =
            TestEnv::artifactsDir() +
            QStringLiteral("/onionize-trace-%1.txt").arg(hostile ? QStringLiteral("hostile") : QStringLiteral("clean"));
        const Run run = runBrowser("browse", env, traceFile);
        const QString said = run.lines.join('\n');
        QVERIFY2(run.exitCode == 0, qPrintable(said + run.stderrText));

        // The page came through the private network.
        QCOMPARE(lineStarting(run.lines, "page "), QStringLiteral("ok Reached through Tor"));
        QVERIFY(m_servers.sawHost("10.99.0.1"));
        // The release lookup and the update check went the same way; the update
        // script, whose downloads would not, is not offered.
        QCOMPARE(lineStarting(run.lines, "tor-lookup "), I18n::tr("tor.latest").arg("14.0.4"));
        QCOMPARE(lineStarting(run.lines, "update-check "), I18n::tr("update.latest"));
        QCOMPARE(lineStarting(run.lines, "update-script "), "not-offered " + I18n::tr("tor.update.onion"));
        QStringList paths;
        for (const TestHttpServer::Request& r : m_servers.requests())
            paths << QString::fromLatin1(r.path);
        QVERIFY2(paths.contains("/download/tor/") && paths.contains("/releases/latest"), qPrintable(paths.join(' ')));

        const Trace trace = readTrace(traceFile, TorControl::socketPath());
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
    const QByteArray mode = qgetenv("VESK_E2E_CHILD");
    if (!mode.isEmpty()) return runChild(mode, argc, argv);
    if (!runUnderOwnXServer(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    TestOnionizeProcess tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_onionizeprocess.moc"
