#include "browser/elementhider.h"
#include "browser/elementhiding.h"
#include "tests/support/testenv.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/webtestmain.h"
#include "tests/support/xvfbrun.h"

#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

namespace {

// Sets the hiding script up before each top-level navigation, as the tab's page does.
class HidingPage : public QWebEnginePage
{
public:
    HidingPage(QWebEngineProfile* profile, const ElementHiding* rules) : QWebEnginePage(profile)
    {
        hider = new ElementHider(this, [rules] { return rules; });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame) hider->prepare(url);
        return true;
    }

private:
    ElementHider* hider = nullptr;
};

// Lines as the lists give them (EasyList "##.banner-ad" and "##[data-ad-cls]", a site rule of the
// same form as "abcya.com##.a-leader"), and the exceptions that lift them.
const char* const kRules[] = {
    "##.banner-ad",          "##[data-ad-cls]",        "site.test##.a-leader",  "lift.test##.a-leader",
    "lift.test#@#.a-leader", "lift.test#@#.banner-ad", "@@gh.test generichide", "gh.test##.a-leader",
};

// Red blocks are ads, the green one is content; a late ad arrives after load.
QByteArray pageHtml()
{
    return "<!doctype html><title>hide</title><style>body{margin:0;background:#fff}"
           "div{width:200px;height:60px;margin:4px}.banner-ad,.a-leader,.late{background:#f00}"
           "#content{background:#0c0}</style>"
           "<div class='a-leader'>leader</div><div class='banner-ad' id='b'>banner</div>"
           "<div id='content'>content</div><div data-ad-cls='x'>slot</div>"
           "<script>setTimeout(function () { var d = document.createElement('div');"
           " d.className = 'late banner-ad'; d.textContent = 'late'; document.body.appendChild(d); }, 300);"
           "</script>";
}

} // namespace

class TestElementHidingWeb : public QObject
{
    Q_OBJECT

    TestHttpServer proxy;
    ElementHiding rules;

    // The display of each block once the late ad has been handled.
    QStringList shown(QWebEnginePage* page)
    {
        const QString probe = "Array.from(document.querySelectorAll('div')).map(function (d) {"
                              " return d.textContent + ':' + getComputedStyle(d).display; }).join(' ')";
        QString state;
        // The late ad appears after 300 ms and its names go out in the next batch; the
        // caller checks the state read below, so a wait that runs out is no failure here.
        (void)QTest::qWaitFor(
            [&] {
                state = WebTest::runJs(page, probe).toString();
                return state.contains("late:");
            },
            10000);
        QTest::qWait(600);
        return WebTest::runJs(page, probe).toString().split(' ');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(proxy.listen(WebTest::proxyPort()));
        for (const char* host : {"site.test", "lift.test", "gh.test", "plain.test"})
            proxy.route(host, "/", pageHtml());
        for (const char* line : kRules)
            QVERIFY2(rules.parseLine(line), line);
    }

    void hidesAndLifts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("site and generic rules")
            << "site.test" << QStringList{"leader:none", "banner:none", "content:block", "slot:none", "late:none"};
        QTest::newRow("only generic rules elsewhere")
            << "plain.test" << QStringList{"leader:block", "banner:none", "content:block", "slot:none", "late:none"};
        QTest::newRow("#@# lifts both") << "lift.test"
                                        << QStringList{"leader:block", "banner:block", "content:block", "slot:none",
                                                       "late:block"};
        QTest::newRow("generichide keeps the site rule")
            << "gh.test" << QStringList{"leader:none", "banner:block", "content:block", "slot:block", "late:block"};
    }

    void hidesAndLifts()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, expected);
        QWebEngineProfile profile;
        QWebEngineView view;
        auto* page = new HidingPage(&profile, &rules);
        view.setPage(page);
        view.resize(400, 400);
        view.show();
        view.load(QUrl("http://" + host + "/"));
        QVERIFY(WebTest::waitForLoad(&view));
        QCOMPARE(shown(page), expected);

        // What the user sees: no red unless an exception lifted the rules, always the green content.
        QTest::qWait(300);
        const QImage image = view.grab().toImage();
        QVERIFY(image.save(TestEnv::artifactsDir() + QStringLiteral("/element-hiding-%1.png").arg(host)));
        bool red = false;
        bool green = false;
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                const QColor c = image.pixelColor(x, y);
                red = red || (c.red() > 200 && c.green() < 60 && c.blue() < 60);
                green = green || (c.green() > 150 && c.red() < 60 && c.blue() < 60);
            }
        }
        QVERIFY(green);
        QCOMPARE(red, expected.contains("leader:block") || expected.contains("banner:block"));
        view.setPage(nullptr);
        delete page;
    }

    void hidesNothingWhileOff()
    {
        QWebEngineProfile profile;
        QWebEngineView view;
        auto* page = new HidingPage(&profile, nullptr);
        view.setPage(page);
        view.load(QUrl("http://site.test/"));
        QVERIFY(WebTest::waitForLoad(&view));
        QCOMPARE(shown(page),
                 (QStringList{"leader:block", "banner:block", "content:block", "slot:block", "late:block"}));
        view.setPage(nullptr);
        delete page;
    }
};

VESK_XVFB_WEBTEST_MAIN(TestElementHidingWeb)
#include "test_elementhiding_web.moc"
