// The engine's own private-network protection, with the flags the program
// starts it with. Names resolve to 127.0.0.1 inside the engine, as a DNS
// server rebinding them would make them do, and servers on loopback ports are
// declared public or private to the engine: the request filter sees only
// harmless names, so whatever is stopped here is the engine's doing.

#include "app/processentry.h"
#include "browser/browserprofile.h"
#include "storage/vesksettings.h"
#include "tests/support/testenv.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/webtestmain.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

struct Ports
{
    quint16 page = 0;  // public: the attacker's site
    quint16 other = 0; // public too: a site the page may use
    quint16 lan = 0;   // private: a router
    quint16 local = 0; // loopback as it is: a service of this machine
};

Ports& ports()
{
    static Ports value;
    return value;
}

QByteArray at(const char* host, quint16 port)
{
    return QByteArray(host) + ':' + QByteArray::number(port);
}

} // namespace

class TestPrivateNetworkWeb : public QObject
{
    Q_OBJECT

    TestHttpServer site;
    TestHttpServer other;
    TestHttpServer lan;
    TestHttpServer local;

    static QByteArray pageHtml()
    {
        const QByteArray rebound = "http://" + at("rebind.test", ports().local);
        const QByteArray router = "http://" + at("router.test", ports().lan);
        return "<!doctype html><title>page</title><a id=top-local href='" + rebound +
               "/top'>l</a><a id=top-lan href='" + router +
               "/top'>r</a><script>\n"
               "const load = (kind, url) => new Promise(done => {\n"
               "  setTimeout(done, 8000);\n"
               "  if (kind == 'fetch') { fetch(url, {mode: 'no-cors'}).then(done, done); return; }\n"
               "  if (kind == 'ws') { const ws = new WebSocket(url);\n"
               "    ws.onopen = ws.onerror = ws.onclose = () => done(); return; }\n"
               "  if (kind == 'worker') { const w = new Worker(URL.createObjectURL(new Blob(\n"
               "    [`fetch('${url}', {mode: 'no-cors'}).finally(() => postMessage(1))`])));\n"
               "    w.onmessage = w.onerror = () => done(); return; }\n"
               "  const el = document.createElement(kind);\n"
               "  el.onload = el.onerror = () => done(); el.src = url; document.body.appendChild(el);\n"
               "});\n"
               "window.onload = () => Promise.all([\n"
               "  ['img', '" +
               rebound + "/img'], ['fetch', '" + rebound +
               "/fetch'],\n"
               "  ['iframe', '" +
               rebound + "/frame'], ['ws', '" + QByteArray(rebound).replace("http:", "ws:") +
               "/ws'],\n"
               "  ['worker', '" +
               rebound + "/worker'], ['img', '" + router +
               "/img'],\n"
               "  ['fetch', '" +
               router + "/fetch'], ['iframe', '" + router +
               "/frame'],\n"
               "  ['img', 'http://" +
               at("other.test", ports().other) +
               "/img']]\n"
               "  .map(t => load(t[0], t[1]))).then(() => fetch('/done'));\n"
               "</script>";
    }

    static QByteArrayList paths(const TestHttpServer& server)
    {
        QByteArrayList seen;
        for (const TestHttpServer::Request& r : server.requests())
            seen << r.path;
        return seen;
    }

    bool sawDone() const
    {
        for (const TestHttpServer::Request& r : site.requests())
            if (r.path == "/done") return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(site.listen(ports().page));
        QVERIFY(other.listen(ports().other));
        QVERIFY(lan.listen(ports().lan));
        QVERIFY(local.listen(ports().local));
        site.route("page.test", "/", pageHtml());
        site.route("page.test", "/done", QByteArray("ok"));
        // A public address that redirects into the local network.
        TestHttpServer::Response toRouter;
        toRouter.status = 302;
        toRouter.headers = {{"Location", "http://" + at("router.test", ports().lan) + "/redirected"}};
        site.route("page.test", "/to-router", toRouter);
        other.route("other.test", "/img", QByteArray("x"));
        for (const char* path : {"/typed", "/top"})
            lan.route("router.test", path, QByteArray("<title>router</title>"));
    }

    // Sub-resources, frames, workers and redirects of an insecure public page
    // never reach a private or local address, whatever name led there; a
    // public one loads.
    void publicPageCannotReachInside()
    {
        BrowserProfile profile(false, false);
        QWebEnginePage page(profile.webProfile);
        page.load(QUrl(QString::fromLatin1("http://" + at("page.test", ports().page) + '/')));
        QTRY_VERIFY_WITH_TIMEOUT(sawDone(), 30000);
        QCOMPARE(paths(other), QByteArrayList{"/img"});
        for (const char* path : {"/img", "/fetch", "/frame", "/worker"})
            QVERIFY2(!paths(local).contains(path), path);
        for (const char* path : {"/img", "/fetch", "/frame", "/redirected"})
            QVERIFY2(!paths(lan).contains(path), path);
        // WebSockets are beyond the engine's guard in this version: the request
        // filter stops them for the names it knows, a rebound name gets through.
        QVERIFY(paths(local).contains("/ws"));
    }

    // Top-level navigations are not the engine's business in this version: a
    // link from the page and a typed address both arrive. For the names the
    // request filter knows, it stops the local ones itself.
    void topLevelNavigationsStillGo()
    {
        BrowserProfile profile(false, false);
        QWebEnginePage page(profile.webProfile);
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QString::fromLatin1("http://" + at("router.test", ports().lan) + "/typed")));
        QVERIFY(finished.wait(20000));
        QVERIFY(finished.last().first().toBool());
        QVERIFY(paths(lan).contains("/typed"));

        for (const char* link : {"top-local", "top-lan"}) {
            finished.clear();
            page.load(QUrl(QString::fromLatin1("http://" + at("page.test", ports().page) + '/')));
            QVERIFY(finished.wait(20000));
            WebTest::runJs(&page, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(link)));
            QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, 20000);
        }
        QVERIFY(paths(lan).contains("/top"));
        QVERIFY(paths(local).contains("/top"));
    }
};

int main(int argc, char** argv)
{
    registerVeskScheme();
    Ports& p = ports();
    p.page = TestEnv::reserveFreePort();
    p.other = TestEnv::reserveFreePort();
    p.lan = TestEnv::reserveFreePort();
    p.local = TestEnv::reserveFreePort();
    // The program's own flags, and then the test's world: every *.test name is
    // 127.0.0.1, and these ports count as public or private addresses.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            composeChromiumFlags(VeskSettings(), false, qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    const QByteArray spaces = "--ip-address-space-overrides=" + at("127.0.0.1", p.page) + "=public," +
                              at("127.0.0.1", p.other) + "=public," + at("127.0.0.1", p.lan) + "=private";
    WebTest::EngineArguments engine(argv[0], {"--host-resolver-rules=MAP *.test 127.0.0.1", spaces});
    QApplication app(engine.argc(), engine.argv());
    WebTest::nameApplication();
    TestPrivateNetworkWeb tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_privatenetwork_web.moc"
