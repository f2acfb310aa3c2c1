/*
 * Checks ElementHiding, which parses element hiding rules and picks the selectors for a host or
 * page address, together with ElementHider::pageScript, which turns that choice into a page
 * script. initTestCase loads one shared rule set, and most tests query it by host.
 * liftsHidingByPageAddress builds its own set with address-based exceptions. Selectors come out in
 * three groups: host-specific ones at document start, generic ones looked up by the class or id
 * names a page shows, and unkeyed generic ones after load. generichide and elemhide exceptions can
 * remove some or all of these groups.
 */
#include "browser/elementhider.h"
#include "browser/elementhiding.h"

#include <QTest>
#include <QUrl>

// Which selectors a page gets from a small set of hiding rules: at document
// start (specific rules), once loaded (generic rules without a class or id) and
// for the names it shows.
class TestElementHiding : public QObject
{
    Q_OBJECT

    ElementHiding rules;

private Q_SLOTS:
    // The shared rule set that every later test in the class reads.
    void initTestCase()
    {
        const char* const lines[] = {
            "##.ad",
            "##div[data-ad]",
            "##div.banner > img",
            "##[data-ad-slot]",
            "~f.test##.gone",
            "a.test##.site-ad",
            "a.test,~b.a.test##.only-a",
            "c.test#@#.ad",
            "#@#div[data-ad]",
            "a.test##div[data-ad]",
            "@@d.test generichide",
            "d.test##.d-ad",
            "@@e.test elemhide",
            "e.test##.e-ad",
        };
        for (const char* line : lines)
            QVERIFY2(rules.parseLine(line), line);
        // Each line here is rejected: a marker with no selector, a host with no selector, an
        // unknown option after @@, @@ with no host, a #$# rule, a selector with braces, text with
        // no marker and an empty first domain.
        for (const char* bad : {"##", "a.test##", "@@x.test hide", "@@ elemhide", "x.test#$#.a{color:red}", "##.a{x}",
                                "plain text", ",##.a"})
            QVERIFY2(!rules.parseLine(bad), bad);
        // Generic: the four ## lines plus the ~f.test rule, which only names a negated host.
        // Specific: the five lines naming a.test, d.test or e.test. Exceptions: the two #@# lines;
        // @@ lines are not counted here.
        QCOMPARE(rules.genericCount(), 5);
        QCOMPARE(rules.specificCount(), 5);
        QCOMPARE(rules.exceptionCount(), 2);
    }

    void picksSelectorsForAPage_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("atStart");
        QTest::addColumn<QStringList>("byName");
        // Names on the page: ".ad", ".gone", ".banner", "#nothing". "div[data-ad]" is
        // excepted everywhere, even where a site names it.
        QTest::newRow("generic rules by name")
            << "x.test" << QStringList{} << QStringList{".ad", ".gone", "div.banner > img"};
        QTest::newRow("specific rules on the site and below")
            << "www.a.test" << QStringList{".site-ad", ".only-a"} << QStringList{".ad", ".gone", "div.banner > img"};
        QTest::newRow("negated site drops its rule")
            << "b.a.test" << QStringList{".site-ad"} << QStringList{".ad", ".gone", "div.banner > img"};
        QTest::newRow("site exception lifts a generic rule")
            << "www.c.test" << QStringList{} << QStringList{".gone", "div.banner > img"};
        // The ~f.test rule applies everywhere except f.test, so .gone drops out there.
        QTest::newRow("negated generic site") << "f.test" << QStringList{} << QStringList{".ad", "div.banner > img"};
        QTest::newRow("generichide keeps the site's own rules") << "d.test" << QStringList{".d-ad"} << QStringList{};
        // The elemhide exception on e.test also covers x.e.test, so neither group yields anything
        // there.
        QTest::newRow("elemhide hides nothing") << "x.e.test" << QStringList{} << QStringList{};
        // aa.test ends in "a.test" but is not a.test or a subdomain of it, so it gets only generic
        // rules.
        QTest::newRow("look-alike site") << "aa.test" << QStringList{}
                                         << QStringList{".ad", ".gone", "div.banner > img"};
    }

    void picksSelectorsForAPage()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, atStart);
        QFETCH(QStringList, byName);
        const QByteArray h = host.toLatin1();
        QStringList start;
        for (const QByteArray& s : rules.pageSelectors(h))
            start << QString::fromUtf8(s);
        QStringList named;
        // ".banner" brings "div.banner > img" through its key, while "#nothing" matches no rule.
        for (const QByteArray& s : rules.genericSelectors(h, {".ad", ".gone", ".banner", "#nothing"}))
            named << QString::fromUtf8(s);
        QCOMPARE(start, atStart);
        QCOMPARE(named, byName);
        // The page script carries the start rules, or is left out when nothing can be hidden.
        const QString script = ElementHider::pageScript(rules, h);
        // The script is empty when the host hides nothing, or when it has no start selectors and
        // generic hiding is off. For example, d.test has .d-ad and gets a script, while x.e.test
        // gets none.
        QCOMPARE(script.isEmpty(), !rules.hidesOn(h) || (atStart.isEmpty() && !rules.hidesGenericOn(h)));
        for (const QString& s : atStart)
            QVERIFY2(script.contains(s), qPrintable(s));
    }

    void bringsUnkeyedGenericRulesAfterLoad_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("unkeyed");
        // [data-ad-slot] has no class or id to key it by, so it is only offered after load and
        // never at document start.
        QTest::newRow("any page") << "x.test" << QStringList{"[data-ad-slot]"};
        QTest::newRow("generichide") << "d.test" << QStringList{};
        QTest::newRow("elemhide") << "e.test" << QStringList{};
    }

    void bringsUnkeyedGenericRulesAfterLoad()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, unkeyed);
        QStringList found;
        for (const QByteArray& s : rules.unkeyedSelectors(host.toLatin1()))
            found << QString::fromUtf8(s);
        QCOMPARE(found, unkeyed);
        QVERIFY(!rules.pageSelectors(host.toLatin1()).contains("[data-ad-slot]"));
    }

    void keysSelectorsByClassOrId_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("key");
        QTest::newRow("class") << ".ad-box"
                               << ".ad-box";
        QTest::newRow("id") << "#top_banner"
                            << "#top_banner";
        // The key may come from an earlier compound, not only from the element the selector
        // finally targets.
        QTest::newRow("class in an ancestor") << "div.ad > span"
                                              << ".ad";
        QTest::newRow("with a pseudo-class") << "#ad:first-child"
                                             << "#ad";
        // A ".ad" inside a quoted attribute value is not a class name and gives no key.
        QTest::newRow("attribute only") << "a[href*=\".ad\"]"
                                        << "";
        // Escaped names, names inside :not, comma lists and bare element names all give an empty
        // key.
        QTest::newRow("escaped name") << ".a\\:b"
                                      << "";
        QTest::newRow("inside :not") << "div:not(.x)"
                                     << "";
        QTest::newRow("selector list") << ".x, .y"
                                       << "";
        QTest::newRow("element only") << "AD-SLOT"
                                      << "";
    }

    void keysSelectorsByClassOrId()
    {
        QFETCH(QString, selector);
        QFETCH(QString, key);
        QCOMPARE(QString::fromUtf8(ElementHiding::keyOf(selector.toUtf8())), key);
    }

    // "@@||g.test/forum^$elemhide" and the like: pages by address, not only by host.
    void liftsHidingByPageAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("hides");
        QTest::addColumn<bool>("generic");
        QTest::newRow("elemhide path") << "https://www.g.test/forum/1" << false << false;
        QTest::newRow("elemhide elsewhere on the site") << "https://g.test/shop/forum/" << true << true;
        QTest::newRow("elemhide path on a look-alike host") << "https://gg.test/forum/1" << true << true;
        // The * spans "2024", and ^ matches the "?" after print; for /read the pattern does not
        // match.
        QTest::newRow("generichide by wildcard") << "https://h.test/news/2024/print?x=1" << true << false;
        QTest::newRow("generichide pattern unmatched") << "https://h.test/news/2024/read" << true << true;
        QTest::newRow("unanchored pattern on any host") << "https://x.test/amp/page" << true << false;
        QTest::newRow("address without a path") << "https://g.test" << true << true;
        QTest::newRow("host rule still applies") << "https://e.test/forum/1" << false << false;
    }

    void liftsHidingByPageAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, hides);
        QFETCH(bool, generic);
        ElementHiding pages;
        for (const char* line : {"@@||g.test/forum^ elemhide", "@@||h.test/news/*/print^ generichide",
                                 "@@/amp/* generichide", "@@e.test elemhide", "g.test##.g-ad", "##.ad"})
            QVERIFY2(pages.parseLine(line), line);
        const QByteArray address = url.toLatin1();
        const QByteArray host = QUrl(url).host().toLatin1();
        QCOMPARE(pages.hidesOnPage(address, host), hides);
        QCOMPARE(pages.hidesGenericOnPage(address, host), generic);
        // The host alone knows nothing of the paths.
        QCOMPARE(pages.hidesOn(host), host != "e.test");
        const QString script = ElementHider::pageScript(pages, host, address);
        // Only g.test has a host-specific rule, so other pages with generic hiding lifted get no
        // script. For example, h.test/news/2024/print hides but is not generic, so its script is
        // empty.
        QCOMPARE(script.isEmpty(), !hides || (!generic && !host.endsWith("g.test")));
        // The script tells the page through this flag whether generic selectors may be fetched by
        // name.
        QCOMPARE(script.contains("veskHideGeneric = true"), generic);
    }

    void writesOneRulePerSelector()
    {
        // Each selector becomes its own rule, so one selector the browser rejects cannot void the
        // others.
        QCOMPARE(ElementHiding::styleSheet({".a", "div > .b"}),
                 QString(".a{display:none!important}\ndiv > .b{display:none!important}\n"));
    }
};

QTEST_GUILESS_MAIN(TestElementHiding)
#include "test_elementhiding.moc"
