#include "browser/blocklist.h"
#include "browser/browserprofile.h"
#include "browser/urlinterceptor.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/webtestmain.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>

// A page on site.test (through the test proxy) asks for a listed host, hosts
// of the user's lists and local targets; a second server on 127.0.0.1, which
// the engine reaches directly, shows whether anything local got through.
class TestRequestFilterWeb : public QObject
{
    Q_OBJECT

    TestHttpServer proxy;
    TestHttpServer local;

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

    void init()
    {
        proxy.clearLog();
        local.clearLog();
    }

    void appliesTheFilterSettings()
    {
        BrowserProfile profile(false, false);
        UrlInterceptor* filter = profile.interceptor;
        QVERIFY(filter->profileFlags == &profile.flags);
        QVERIFY(filter->builtinHosts.contains({"doubleclick.net"}));

        VeskSettings settings;
        settings.filterExtra = QStringLiteral("Ads.Example\n\n# note\n  tracker.test  ");
        settings.filterAllow = QStringLiteral("b\u00fccher.example");
        profile.apply(settings);
        QVERIFY(filter->extraHosts == (HostSet{{"ads.example"}, {"tracker.test"}}));
        QVERIFY(filter->allowHosts == HostSet{{"xn--bcher-kva.example"}});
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

VESK_WEBTEST_MAIN(TestRequestFilterWeb)
#include "test_requestfilter_web.moc"
