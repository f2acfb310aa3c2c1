#include "browser/blocklist.h"
#include "browser/browserprofile.h"
#include "browser/localnames.h"
#include "browser/urlinterceptor.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/webtestmain.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cctype>
#include <memory>

namespace {

// The test's own /etc/hosts: Debian's lines and a few made by hand.
const char kHostsFile[] = "127.0.0.1\tlocalhost\n"
                          "127.0.1.1\tvesk-box.example vesk-box\n"
                          "# The following lines are desirable for IPv6 capable hosts\n"
                          "::1     localhost ip6-localhost ip6-loopback\n"
                          "ff02::1 ip6-allnodes\n"
                          "169.254.3.3 linklocal-name\n"
                          "0.0.0.0 nowhere-name  # blocked by hand\n"
                          "192.168.77.5 printer-name\n";

// The machine's own name, when it is one a URL can carry.
QByteArray machineName()
{
    const QByteArray name = QSysInfo::machineHostName().toLower().toLatin1();
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return QByteArray();
    return name == "localhost" ? QByteArray() : name;
}

// Names that this machine gives itself, each with the loopback address the
// engine is told to resolve it to (as the hosts file would make it). They go
// to that address directly, not through the test proxy: without the wall
// they would reach the local servers.
QList<QPair<QByteArray, QByteArray>> localNames()
{
    QList<QPair<QByteArray, QByteArray>> names{{"ip6-localhost", "[::1]"},      {"ip6-loopback", "[::1]"},
                                               {"vesk-box", "127.0.0.1"},       {"vesk-box.example", "127.0.0.1"},
                                               {"linklocal-name", "127.0.0.1"}, {"nowhere-name", "127.0.0.1"}};
    const QByteArray self = machineName();
    if (!self.isEmpty())
        names << qMakePair(self, QByteArray("127.0.0.1")) << qMakePair(self + ".local", QByteArray("[::1]"));
    return names;
}

// Every spelling of this machine's addresses that the URL parser turns into one.
const char* const kNumericForms[] = {
    "127.1",           "2130706433",        "0x7f.0.0.1",     "0177.0.0.1", "[::ffff:127.0.0.1]",
    "[::ffff:7f00:1]", "[0:0:0:0:0:0:0:1]", "[fe80::1%25lo]", "0",          "0.0.0.0"};

QByteArrayList localTargetHosts()
{
    QByteArrayList hosts;
    for (const auto& name : localNames())
        hosts << name.first;
    for (const char* form : kNumericForms)
        hosts << form;
    return hosts;
}

} // namespace

// A page on site.test (through the test proxy) asks for a listed host, hosts
// of the user's lists and local targets; a second server on 127.0.0.1, which
// the engine reaches directly, shows whether anything local got through.
class TestRequestFilterWeb : public QObject
{
    Q_OBJECT

    TestHttpServer proxy;
    TestHttpServer local;
    // The same port on ::1, for the names and forms that mean the IPv6 loopback.
    TestHttpServer local6;
    QTemporaryDir hostsDir;

    QByteArray localTarget(const char* scheme, const char* host) const
    {
        return QByteArray(scheme) + "://" + host + ':' + QByteArray::number(local.port()) + "/probe";
    }

    QByteArray pageHtml() const
    {
        QByteArray targets = "[['img','http://ad.doubleclick.net/pixel.gif'],"
                             "['script','http://x.tracker.test/t.js'],"
                             "['img','http://img.good.tracker.test/ok.png'],";
        for (const char* host : {"localhost", "localhost.", "127.0.0.1", "[::1]", "0.0.0.0", "169.254.1.1"})
            targets += "['fetch','" + localTarget("http", host) + "'],";
        targets += "['img','" + localTarget("http", "127.0.0.1") + "'],";
        targets += "['ws','" + localTarget("ws", "127.0.0.1") + "']]";
        return "<!doctype html><title>site</title><script>\n"
               "function load(kind, url) { return new Promise(done => {\n"
               "  if (kind == 'fetch') { fetch(url, {mode: 'no-cors'}).then(done, done); return; }\n"
               "  if (kind == 'ws') { try { const ws = new WebSocket(url);\n"
               "    ws.onopen = ws.onerror = ws.onclose = () => done(); } catch (e) { done(); } return; }\n"
               "  const el = document.createElement(kind);\n"
               "  el.onload = el.onerror = () => done(); el.src = url; document.head.appendChild(el);\n"
               "}); }\n"
               "Promise.all(" +
               targets + ".map(t => load(t[0], t[1]))).then(() => fetch('http://site.test/done'));\n</script>";
    }

    // Every local target as an image, a fetch, a frame and a WebSocket of one page.
    QByteArray localTablePage() const
    {
        QByteArray targets = "[";
        for (const QByteArray& host : localTargetHosts()) {
            const QByteArray at = host + ':' + QByteArray::number(local.port());
            for (const char* kind : {"img", "fetch", "iframe"})
                targets += QByteArray("['") + kind + "','http://" + at + "/probe'],";
            targets += "['ws','ws://" + at + "/probe'],";
        }
        targets += "]";
        return "<!doctype html><title>table</title><script>\n"
               "function load(kind, url) { return new Promise(done => {\n"
               "  setTimeout(done, 8000);\n"
               "  try {\n"
               "    if (kind == 'fetch') { fetch(url, {mode: 'no-cors'}).then(done, done); return; }\n"
               "    if (kind == 'ws') { const ws = new WebSocket(url);\n"
               "      ws.onopen = ws.onerror = ws.onclose = () => done(); return; }\n"
               "    const el = document.createElement(kind);\n"
               "    el.onload = el.onerror = () => done(); el.src = url; document.body.appendChild(el);\n"
               "  } catch (e) { done(); }\n"
               "}); }\n"
               "window.onload = () => Promise.all(" +
               targets + ".map(t => load(t[0], t[1]))).then(() => fetch('http://site.test/done'));\n</script>";
    }

    // Hosts the proxy was asked for, other than the test site itself.
    QByteArrayList proxiedHostsBesides(const QByteArrayList& expected) const
    {
        QByteArrayList seen;
        for (const TestHttpServer::Request& r : proxy.requests())
            if (!expected.contains(r.host) && !seen.contains(r.host)) seen << r.host;
        return seen;
    }

    QByteArray localLog() const
    {
        QByteArray text;
        for (const TestHttpServer* server : {&local, &local6})
            for (const TestHttpServer::Request& r : server->requests())
                text += r.headers.value("host") + r.path + ' ';
        return text;
    }

    // Loads the page on `profile` and waits until every request of it has settled.
    bool runPage(QWebEngineProfile* profile, const QUrl& url = QUrl("http://site.test/"))
    {
        auto page = std::make_unique<QWebEnginePage>(profile);
        page->load(url);
        for (int i = 0; i < 300; ++i) {
            for (const TestHttpServer::Request& r : proxy.requests())
                if (r.host == "site.test" && r.path == "/done") return true;
            QTest::qWait(100);
        }
        return false;
    }

    // A typed address on `profile`: the result of its main-frame load.
    static bool navigate(QWebEngineProfile* profile, const QUrl& url)
    {
        auto page = std::make_unique<QWebEnginePage>(profile);
        QSignalSpy finished(page.get(), &QWebEnginePage::loadFinished);
        page->load(url);
        if (!finished.wait(20000)) return false;
        return finished.first().first().toBool();
    }

    static VeskSettings settingsWithFilter(bool on)
    {
        VeskSettings settings;
        settings.veskFilter = on;
        settings.ubolLists = false;
        settings.filterExtra = QStringLiteral("Tracker.test\n");
        settings.filterAllow = QStringLiteral("good.tracker.test");
        return settings;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(proxy.listen(WebTest::proxyPort()));
        QVERIFY(local.listen());
        QVERIFY(local6.listen(local.port(), QHostAddress(QHostAddress::LocalHostIPv6)));
        QVERIFY(hostsDir.isValid());
        QFile hosts(hostsDir.filePath(QStringLiteral("hosts")));
        QVERIFY(hosts.open(QIODevice::WriteOnly));
        hosts.write(kHostsFile);
        hosts.close();
        LocalNames::useHostsFile(hosts.fileName());
        proxy.route("site.test", "/table", localTablePage());
        proxy.route("site.test", "/go", QByteArray("<!doctype html><title>go</title>"));

        // The local network: a web page may not reach into it, the user may.
        proxy.route("site.test", "/lan",
                    QByteArray("<!doctype html><title>lan</title><script>\n"
                               "const load = (kind, url) => new Promise(done => {\n"
                               "  setTimeout(done, 8000);\n"
                               "  if (kind == 'fetch') { fetch(url, {mode: 'no-cors'}).then(done, done); return; }\n"
                               "  if (kind == 'ws') { const ws = new WebSocket(url);\n"
                               "    ws.onopen = ws.onerror = ws.onclose = () => done(); return; }\n"
                               "  const el = document.createElement(kind);\n"
                               "  el.onload = el.onerror = () => done(); el.src = url; document.body.appendChild(el);\n"
                               "});\n"
                               "window.onload = () => Promise.all([['img', 'http://192.168.77.1/x.png'],\n"
                               "  ['iframe', 'http://10.1.2.3/'], ['fetch', 'http://router.lan/api'],\n"
                               "  ['ws', 'ws://printer.local/ws'], ['img', 'http://intranet/x.png'],\n"
                               "  ['img', 'http://printer-name/x.png'], ['img', 'http://[fd00::7]/x.png'],\n"
                               "  ['img', 'http://cdn.test/ok.png']]\n"
                               "  .map(t => load(t[0], t[1]))).then(() => fetch('http://site.test/done'));\n"
                               "</script>"));
        proxy.route("site.test", "/post",
                    QByteArray("<!doctype html><body onload='setTimeout(() => document.forms[0].submit(), 0)'>"
                               "<form method=post action='http://192.168.77.1/apply'>"
                               "<input name=dns value=evil></form>"));
        proxy.route("site.test", "/link", QByteArray("<!doctype html><a id=router href='http://192.168.77.1/'>r</a>"));
        proxy.route("192.168.77.1", "/",
                    QByteArray("<!doctype html><title>router</title><img src='/logo.png'>"
                               "<img src='http://router.lan/x.png'><img src='http://192.168.77.2/y.png'>"));
        proxy.route("site.test", "/", pageHtml());
        proxy.route("*", "/done", QByteArray("ok"));
        proxy.route("ad.doubleclick.net", "/", QByteArray("<title>ad</title>"));
        // A site that serves its own ads: the same host for content and ad scripts.
        proxy.route("site.test", "/own",
                    QByteArray("<script src='/js/app.js'></script><script src='/ads/custom_ads.js'></script>"
                               "<script>fetch('/done');</script>"));
        proxy.route("site.test", "/js/app.js", QByteArray("var app = 1;"));
        proxy.route("site.test", "/ads/custom_ads.js", QByteArray("var ad = 1;"));
        // A sandboxed frame has an opaque origin: its requests carry no initiator host.
        proxy.route("site.test", "/sandbox",
                    QByteArray("<iframe sandbox='allow-scripts' srcdoc=\"<img src='http://sbx.test/a.png' "
                               "onload='done()' onerror='done()'><script>function done() "
                               "{ fetch('http://site.test/done', {mode: 'no-cors'}); }</script>\"></iframe>"));
    }

    void cleanupTestCase() { LocalNames::useHostsFile(QString()); }

    void init()
    {
        proxy.clearLog();
        local.clearLog();
        local6.clearLog();
    }

    void appliesTheFilterSettings()
    {
        BrowserProfile profile(false, false);
        UrlInterceptor* filter = profile.interceptor;
        QVERIFY(filter->profileFlags == &profile.flags);
        QVERIFY(filter->builtinHosts().contains({"doubleclick.net"}));

        VeskSettings settings;
        settings.filterExtra = QStringLiteral("Ads.Example\n\n# note\n  tracker.test  ");
        settings.filterAllow = QStringLiteral("b\u00fccher.example");
        profile.apply(settings);
        QVERIFY(filter->extraHosts() == (HostSet{{"ads.example"}, {"tracker.test"}}));
        QVERIFY(filter->allowHosts() == HostSet{{"xn--bcher-kva.example"}});
        QVERIFY(profile.flags.filterOn);
        QCOMPARE(filter->ruleList(), BlockList::ubol());

        settings.ubolLists = false;
        profile.apply(settings);
        QVERIFY(!filter->ruleList());
        // Switching the filter off drops the rule list whatever its own switch says.
        settings.ubolLists = true;
        settings.veskFilter = false;
        profile.apply(settings);
        QVERIFY(!profile.flags.filterOn);
        QVERIFY(!filter->ruleList());
    }

    void judgesRequestsWithoutInitiatorByTheirPage_data()
    {
        QTest::addColumn<bool>("withRule");
        QTest::newRow("third-party rule") << true;
        QTest::newRow("no rule") << false;
    }

    void judgesRequestsWithoutInitiatorByTheirPage()
    {
        QFETCH(bool, withRule);
        BlockList rules;
        QVERIFY(rules.parseLine("sbx.test third-party"));
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(true));
        profile.interceptor->setRuleList(withRule ? &rules : nullptr);
        QVERIFY(runPage(profile.webProfile, QUrl("http://site.test/sandbox")));
        // Judged as a request of site.test, the image is third-party.
        QCOMPARE(proxy.sawHost("sbx.test"), !withRule);
    }

    void blocksAdScriptOnTheSitesOwnHost_data()
    {
        QTest::addColumn<bool>("filterOn");
        QTest::newRow("filter on") << true;
        QTest::newRow("filter off") << false;
    }

    void blocksAdScriptOnTheSitesOwnHost()
    {
        QFETCH(bool, filterOn);
        // EasyList's "/ads/custom_ads.js$script" as the rule file writes it.
        BlockList rules;
        QVERIFY(rules.parseLine("/ads/custom_ads.js types=script"));
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(filterOn));
        profile.interceptor->setRuleList(&rules);
        QVERIFY(runPage(profile.webProfile, QUrl("http://site.test/own")));
        auto saw = [this](const QByteArray& path) {
            for (const TestHttpServer::Request& r : proxy.requests())
                if (r.host == "site.test" && r.path == path) return true;
            return false;
        };
        QVERIFY(saw("/js/app.js"));
        QCOMPARE(saw("/ads/custom_ads.js"), !filterOn);
    }

    // Without our filter the same page does reach the local server: the checks below mean something.
    void pageReachesLocalServerWithoutFilter()
    {
        QWebEngineProfile plain;
        QVERIFY(runPage(&plain));
        QVERIFY2(!local.requests().isEmpty(), "the page's local requests should arrive without a filter");
    }

    // Without the wall the names do arrive: the engine resolves them to the
    // loopback servers and skips the proxy, so the table below means something.
    void localNamesReachLoopbackWithoutTheWall()
    {
        QWebEngineProfile plain;
        QVERIFY(runPage(&plain, QUrl("http://site.test/table")));
        for (const TestHttpServer* server : {&local, &local6}) {
            QByteArrayList names;
            for (const TestHttpServer::Request& r : server->requests())
                names << r.headers.value("host").split(':').value(0);
            QVERIFY2(names.contains(server == &local ? "vesk-box" : "ip6-localhost"), localLog().constData());
        }
    }

    void localTargetsNeverArrive_data() { reachesOnlyAllowedHosts_data(); }

    // The names of this machine and every spelling of its addresses, as images,
    // fetches, frames, WebSockets and top-level navigations of a web page.
    void localTargetsNeverArrive()
    {
        QFETCH(bool, filterOn);
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(filterOn));
        QVERIFY(runPage(profile.webProfile, QUrl("http://site.test/table")));
        QVERIFY2(localLog().isEmpty(), localLog().constData());
        QVERIFY2(proxiedHostsBesides({"site.test"}).isEmpty(),
                 proxiedHostsBesides({"site.test"}).join(' ').constData());

        QWebEnginePage page(profile.webProfile);
        for (const QByteArray& host : localTargetHosts()) {
            QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
            page.load(QUrl("http://site.test/go"));
            QVERIFY(finished.wait(20000));
            const QString target =
                QString::fromLatin1("http://" + host + ':' + QByteArray::number(local.port()) + "/top");
            const QString went = WebTest::runJs(&page, QStringLiteral("(() => { try { new URL('%1'); } catch (e) "
                                                                      "{ return 'invalid'; } location.href = '%1'; "
                                                                      "return 'went'; })()")
                                                           .arg(target))
                                     .toString();
            // Only the form with a zone is no URL at all to the engine.
            QVERIFY2(went == QLatin1String("went") || host.contains('%'), host.constData());
            if (went == QLatin1String("went")) QTRY_VERIFY2_WITH_TIMEOUT(finished.size() >= 2, host.constData(), 20000);
        }
        QVERIFY2(localLog().isEmpty(), localLog().constData());
        QVERIFY2(proxiedHostsBesides({"site.test"}).isEmpty(),
                 proxiedHostsBesides({"site.test"}).join(' ').constData());
    }

    void privateTargetsStayOutOfWebPages_data() { reachesOnlyAllowedHosts_data(); }

    // A web page cannot load from the local network (addresses, LAN names, the
    // hosts file's private names, a redirect into it) nor post a form there.
    // The proxy would answer 192.168.77.1 itself: seeing the host is the fault.
    void privateTargetsStayOutOfWebPages()
    {
        QFETCH(bool, filterOn);
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(filterOn));
        QVERIFY(runPage(profile.webProfile, QUrl("http://site.test/lan")));
        QVERIFY(proxy.sawHost("cdn.test"));
        // A sub-resource redirected into the local network is left out: Qt 6.4
        // does not always ask the filter again on a redirect, and the engine's
        // own guard stops it (test_privatenetwork_web).
        const QByteArrayList web{"site.test", "cdn.test"};
        QVERIFY2(proxiedHostsBesides(web).isEmpty(), proxiedHostsBesides(web).join(' ').constData());

        QWebEnginePage page(profile.webProfile);
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl("http://site.test/post"));
        // The form goes out once the page has loaded: the second load is its
        // refused navigation.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, 20000);
        QCOMPARE(page.url(), QUrl("http://192.168.77.1/apply"));
        QVERIFY2(proxiedHostsBesides(web).isEmpty(), proxiedHostsBesides(web).join(' ').constData());
    }

    void userStillReachesTheRouter_data() { reachesOnlyAllowedHosts_data(); }

    // Typed or clicked, the router's page opens, and loads its own parts.
    void userStillReachesTheRouter()
    {
        QFETCH(bool, filterOn);
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(filterOn));
        QVERIFY(navigate(profile.webProfile, QUrl("http://192.168.77.1/")));
        for (const char* host : {"router.lan", "192.168.77.2"})
            QTRY_VERIFY2(proxy.sawHost(host), host);

        proxy.clearLog();
        QWebEnginePage page(profile.webProfile);
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl("http://site.test/link"));
        QVERIFY(finished.wait(20000));
        WebTest::runJs(&page, QStringLiteral("document.getElementById('router').click()"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, 20000);
        QVERIFY(finished.last().first().toBool());
        QCOMPARE(page.url(), QUrl("http://192.168.77.1/"));
    }

    void reachesOnlyAllowedHosts_data()
    {
        QTest::addColumn<bool>("filterOn");
        QTest::newRow("filter on") << true;
        QTest::newRow("filter off") << false;
    }

    void reachesOnlyAllowedHosts()
    {
        QFETCH(bool, filterOn);
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(filterOn));
        QVERIFY(runPage(profile.webProfile));

        QVERIFY(proxy.sawHost("img.good.tracker.test"));
        QCOMPARE(proxy.sawHost("x.tracker.test"), !filterOn);
        QCOMPARE(proxy.sawHost("ad.doubleclick.net"), !filterOn);
        for (const char* host : {"localhost", "localhost.", "127.0.0.1", "::1", "0.0.0.0", "169.254.1.1"})
            QVERIFY2(!proxy.sawHost(host), host);
        QVERIFY2(local.requests().isEmpty(), local.requests().value(0).path.constData());
    }

    void refusesTypedLocalAddresses_data() { reachesOnlyAllowedHosts_data(); }

    void refusesTypedLocalAddresses()
    {
        QFETCH(bool, filterOn);
        BrowserProfile profile(false, false);
        profile.apply(settingsWithFilter(filterOn));
        for (const char* host : {"localhost", "localhost.", "127.0.0.1", "0.0.0.0"})
            QVERIFY2(!navigate(profile.webProfile, QUrl(localTarget("http", host))), host);
        QVERIFY(local.requests().isEmpty());
        QVERIFY(!proxy.sawHost("0.0.0.0"));

        // A listed host as the page itself fails only while the filter is on.
        QCOMPARE(navigate(profile.webProfile, QUrl("http://ad.doubleclick.net/")), !filterOn);
        QCOMPARE(proxy.sawHost("ad.doubleclick.net"), !filterOn);
    }
};

int main(int argc, char** argv)
{
    WebTest::prepare();
    QByteArrayList rules, bypass;
    for (const auto& name : localNames()) {
        rules << "MAP " + name.first + ' ' + name.second;
        bypass << name.first;
    }
    WebTest::EngineArguments engine(
        argv[0], {"--host-resolver-rules=" + rules.join(','), "--proxy-bypass-list=" + bypass.join(';')});
    QApplication app(engine.argc(), engine.argv());
    WebTest::nameApplication();
    TestRequestFilterWeb tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "test_requestfilter_web.moc"
