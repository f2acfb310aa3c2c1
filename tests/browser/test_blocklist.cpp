/*
 * Tests BlockList, which sorts rule lines into host tables (simple hosts and full host rules) and
 * address patterns. It answers blocks() by host alone and blocksAddress() by the whole address. It
 * can also save its tables as a binary file and map them back. The main data-driven tests run each
 * row twice: against the parsed list, and against the list read back through compiled(). Both
 * paths must give the same decision. Other tests cover how lines are sorted, type bits and names,
 * site approximation, file loading, damaged table files, and choosing between the rule file and
 * its tables. The last ones cover lazy mapping and the packaged lists when the build made them.
 */
#include "browser/blocklist.h"
#include "tests/support/testenv.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using Info = QWebEngineUrlRequestInfo;

class TestBlockList : public QObject
{
    Q_OBJECT

private:
    // Each line goes through parseLine as Latin-1, and the return value is ignored. A refused line
    // simply leaves nothing behind, which is how rows test refusal.
    static BlockList listOf(const QStringList& lines)
    {
        BlockList list;
        for (const QString& line : lines)
            list.parseLine(line.toLatin1());
        return list;
    }

    // The list as the browser maps it: saved as tables, then read back from the file.
    static BlockList compiled(const BlockList& list)
    {
        // qFatal stops the whole run, because QVERIFY returns without a value and cannot be used
        // in a helper that returns a BlockList.
        QTemporaryDir dir;
        BlockList mapped;
        if (!list.saveCompiled(dir.filePath("rules.bin")) || !mapped.loadCompiled(dir.filePath("rules.bin")))
            qFatal("the tables do not read back");
        return mapped;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // Gives an empty array when the file cannot be opened, so a later comparison fails instead
        // of reading from a closed file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // QVERIFY and QCOMPARE in this void helper record a failure and return from the helper
        // only; the calling test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // A list with something in every table: simple hosts, host rules with sites, address
    // patterns by token, by host and token, by site, by word start, and by none.
    static BlockList everyKind()
    {
        // Rows of keepsEveryKindOfRuleInTheTables refer to these lines. The tracker.test block is
        // limited to news.test and blog.test and excluded on a.news.test. Its priority=20
        // exception applies only on ok.test.
        return listOf({"ads.test", "img.test types=image",
                       "tracker.test sites=news.test|blog.test not-sites=a.news.test",
                       "@@tracker.test sites=ok.test priority=20", "||cdn.test/banner/ad_ types=script",
                       "/ads/track.js third-party", "/dataunlocker types=script", "|https://w.test/*.gif|",
                       "* sites=only.test types=websocket", "/Promo/ match-case"});
    }

private Q_SLOTS:
    void decidesRequests_data()
    {
        // Host and initiator are host names, not addresses. An empty initiator stands for a
        // request with no initiating page. The resource type travels as an int so that it fits a
        // column.
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blocked");

        const QStringList plain{"example.com"};
        // A bare host line also covers its subdomains, here cdn.example.com.
        QTest::newRow("host rule blocks a subdomain's script") << plain << "cdn.example.com"
                                                               << "news.test" << int(Info::ResourceTypeScript) << true;
        // With no types option, a host rule leaves the top-level page alone; compare
        // types=main_frame below.
        QTest::newRow("host rule leaves top-level page alone") << plain << "example.com"
                                                               << "" << int(Info::ResourceTypeMainFrame) << false;
        // Matching is by whole labels, so myexample.com is not under example.com.
        QTest::newRow("no look-alike host") << plain << "myexample.com"
                                            << "" << int(Info::ResourceTypeScript) << false;
        QTest::newRow("no match, no block") << plain << "example.org"
                                            << "" << int(Info::ResourceTypeImage) << false;
        // A single label reaches every host that ends in it, at any depth.
        QTest::newRow("bare top-level label reaches everything under it") << QStringList{"com"} << "a.b.example.com"
                                                                          << "" << int(Info::ResourceTypeXhr) << true;

        QTest::newRow("types=main_frame blocks the page")
            << QStringList{"example.com types=main_frame"} << "example.com"
            << "" << int(Info::ResourceTypeMainFrame) << true;
        QTest::newRow("types=main_frame leaves scripts") << QStringList{"example.com types=main_frame"} << "example.com"
                                                         << "" << int(Info::ResourceTypeScript) << false;
        const QStringList notImage{"example.com not-types=image"};
        // In this rule format, not-types takes in main_frame unless main_frame is named, so the
        // page itself is blocked.
        QTest::newRow("not-types blocks pages") << notImage << "example.com"
                                                << "" << int(Info::ResourceTypeMainFrame) << true;
        QTest::newRow("not-types spares its type") << notImage << "example.com"
                                                   << "" << int(Info::ResourceTypeImage) << false;
        // Favicon requests carry the image bit (see mapsEveryRequestType), so excluding image
        // spares them too.
        QTest::newRow("not-types spares favicons as images") << notImage << "example.com"
                                                             << "" << int(Info::ResourceTypeFavicon) << false;
        // Only image is recognised here: bogus is unknown and Script differs in case from script.
        // A script request is therefore not blocked.
        QTest::newRow("unknown type names add nothing") << QStringList{"x.test types=image,bogus,Script"} << "x.test"
                                                        << "" << int(Info::ResourceTypeScript) << false;

        // The leading @@ makes a line an exception that lifts blocks beneath it.
        const QStringList exception{"example.com", "@@cdn.example.com"};
        QTest::newRow("exception beats block of equal priority") << exception << "cdn.example.com"
                                                                 << "" << int(Info::ResourceTypeScript) << false;
        QTest::newRow("exception reaches only its own subtree") << exception << "ads.example.com"
                                                                << "" << int(Info::ResourceTypeScript) << true;
        // The priority=20 block outranks the exception, which has the same priority as the plain
        // block.
        QTest::newRow("higher priority beats the exception")
            << QStringList{"example.com", "@@cdn.example.com", "example.com priority=20"} << "cdn.example.com"
            << "" << int(Info::ResourceTypeScript) << true;
        // A priority=30 exception beats a priority=20 block: the higher priority decides, whatever
        // the kind.
        QTest::newRow("exception of higher priority beats important block")
            << QStringList{"example.com priority=20", "@@example.com priority=30"} << "example.com"
            << "" << int(Info::ResourceTypeScript) << false;
        // A priority that does not parse counts as zero, and a zero-priority block still blocks
        // when nothing excepts it.
        QTest::newRow("unparsable priority is zero") << QStringList{"x.test priority=high"} << "x.test"
                                                     << "" << int(Info::ResourceTypeScript) << true;
        // A negative priority loses even when no exception is present.
        QTest::newRow("negative priority never blocks") << QStringList{"x.test priority=-5"} << "x.test"
                                                        << "" << int(Info::ResourceTypeScript) << false;

        // Party is judged by site: cdn.tracker.test and tracker.test share one site, while
        // news.test is another.
        const QStringList third{"tracker.test third-party"};
        QTest::newRow("third-party from another site") << third << "tracker.test"
                                                       << "news.test" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("third-party spares same site") << third << "tracker.test"
                                                      << "cdn.tracker.test" << int(Info::ResourceTypeScript) << false;
        QTest::newRow("third-party: no initiator is same-site") << third << "tracker.test"
                                                                << "" << int(Info::ResourceTypeScript) << false;
        const QStringList first{"tracker.test first-party"};
        QTest::newRow("first-party same site") << first << "a.tracker.test"
                                               << "tracker.test" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("first-party spares other sites") << first << "tracker.test"
                                                        << "news.test" << int(Info::ResourceTypeScript) << false;
        // When both party options are given, the line behaves as third-party only.
        QTest::newRow("both party options act as third-party")
            << QStringList{"tracker.test first-party third-party"} << "tracker.test"
            << "news.test" << int(Info::ResourceTypeScript) << true;
        // siteOf gives tracker.co.uk for both hosts (see approximatesSites), so this is a
        // same-site request and is spared.
        QTest::newRow("sites compare registrable parts")
            << third << "ads.tracker.co.uk"
            << "www.tracker.co.uk" << int(Info::ResourceTypeScript) << false;

        // The | separates the sites. A site matches itself and its subdomains but not a longer
        // label ending in it. No initiator matches no site.
        const QStringList sites{"tracker.test sites=news.test|other.example"};
        QTest::newRow("sites: subdomain of a site") << sites << "tracker.test"
                                                    << "a.news.test" << int(Info::ResourceTypeImage) << true;
        QTest::newRow("sites: the site") << sites << "tracker.test"
                                         << "news.test" << int(Info::ResourceTypeImage) << true;
        QTest::newRow("sites: second entry") << sites << "tracker.test"
                                             << "other.example" << int(Info::ResourceTypeImage) << true;
        QTest::newRow("sites: look-alike") << sites << "tracker.test"
                                           << "othernews.test" << int(Info::ResourceTypeImage) << false;
        QTest::newRow("sites: no initiator") << sites << "tracker.test"
                                             << "" << int(Info::ResourceTypeImage) << false;
        const QStringList notSites{"tracker.test not-sites=news.test"};
        QTest::newRow("not-sites: excluded site") << notSites << "tracker.test"
                                                  << "a.news.test" << int(Info::ResourceTypeImage) << false;
        QTest::newRow("not-sites: other site") << notSites << "tracker.test"
                                               << "blog.test" << int(Info::ResourceTypeImage) << true;
        // Without an initiator there is no site to exclude, so not-sites lets the block stand.
        QTest::newRow("not-sites: no initiator") << notSites << "tracker.test"
                                                 << "" << int(Info::ResourceTypeImage) << true;

        // priority=10 alone would land in the simple table. Together with third-party the line
        // stays a full rule and keeps its party check, so a same-site request passes.
        QTest::newRow("third-party priority=10 stays a full rule")
            << QStringList{"x.test third-party priority=10"} << "x.test"
            << "x.test" << int(Info::ResourceTypeScript) << false;
        // The order of options makes no difference.
        QTest::newRow("priority=10 before third-party too") << QStringList{"x.test priority=10 third-party"} << "x.test"
                                                            << "a.x.test" << int(Info::ResourceTypeScript) << false;
        // Options must be separated by exactly one space. Otherwise the whole line is dropped and
        // the host is not blocked at all.
        QTest::newRow("two spaces drop the line") << QStringList{"x.test  types=image"} << "x.test"
                                                  << "" << int(Info::ResourceTypeImage) << false;
        QTest::newRow("unknown option drops the line") << QStringList{"x.test domain=x"} << "x.test"
                                                       << "" << int(Info::ResourceTypeImage) << false;
        // Two lines for the same host combine their types, so font is blocked although the first
        // line named only image.
        QTest::newRow("image and font lines accumulate")
            << QStringList{"x.test types=image", "x.test types=font"} << "x.test"
            << "" << int(Info::ResourceTypeFontResource) << true;
    }

    void decidesRequests()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, host);
        QFETCH(QString, initiator);
        QFETCH(int, type);
        QFETCH(bool, blocked);
        const BlockList list = listOf(rules);
        // Each row must give the same decision from the parsed list and from the tables read back.
        QCOMPARE(list.blocks(host, initiator, Info::ResourceType(type)), blocked);
        QCOMPARE(compiled(list).blocks(host, initiator, Info::ResourceType(type)), blocked);
    }

    // Rows give a full address, and the test takes the host from it with QUrl.
    void matchesAddressPatterns_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blocked");
        const int script = Info::ResourceTypeScript;
        const int image = Info::ResourceTypeImage;
        auto row = [](const char* name, const QStringList& rules, const char* url, const char* initiator, int type,
                      bool blocked) {
            QTest::newRow(name) << rules << QString::fromLatin1(url) << QString::fromLatin1(initiator) << type
                                << blocked;
        };

        // "||": the host or any of its labels, then the path.
        const QStringList hostPath{"||example.com/ads/"};
        // || anchors at the start of the host or at any label within it, and the rest of the
        // pattern must follow at once.
        row("host anchor, own host", hostPath, "https://example.com/ads/a.js", "", script, true);
        row("host anchor, subdomain", hostPath, "https://cdn.example.com/ads/a.js", "", script, true);
        row("host anchor, look-alike host", hostPath, "https://notexample.com/ads/a.js", "", script, false);
        row("host anchor, other path", hostPath, "https://example.com/news/ads/a.js", "", script, false);
        // The port sits between host and path, so /ads/ does not follow example.com directly.
        row("host anchor, port before path", hostPath, "https://example.com:8443/ads/a.js", "", script, false);
        // The anchor cannot start in the middle of a label.
        row("host anchor, mid-label", QStringList{"||ample.com/x"}, "https://example.com/x", "", script, false);
        // The anchor's start must fall on a label, but its end may stop inside one: example.co
        // matches the start of example.com.
        row("host anchor, prefix of a label", QStringList{"||example.co"}, "https://www.example.com/", "", script,
            true);
        // A * inside the anchored part stands for a whole label here, eu.
        row("host anchor with wildcard host", QStringList{"||ads.*.example^"}, "http://ads.eu.example/x", "", script,
            true);
        // ^ matches the colon before the port, and * covers 8080/x.
        row("host then separator then path", QStringList{"||example.com^*/ad.js"}, "https://example.com:8080/x/ad.js",
            "", script, true);
        // Where the host lies: after the user info, before the port.
        row("host anchor after user info", hostPath, "https://user:pw@example.com/ads/a.js", "", script, true);
        // example.com stands in the user info before @. The host is evil.test, so the anchor finds
        // nothing.
        row("host named only in the user info", hostPath, "https://example.com@evil.test/ads/a.js", "", script, false);
        row("user info and port", QStringList{"||example.com^*/ad.js"}, "https://u:p@example.com:8080/x/ad.js", "",
            script, true);
        // For a bracketed IPv6 host, ^ matches the colon that follows the closing bracket.
        row("port of an IPv6 host", QStringList{"||[2001:db8::1]^"}, "https://[2001:db8::1]:8443/x", "", script, true);
        // With no :// there is no host for || to find.
        row("no scheme separator", hostPath, "example.com/ads/a.js", "", script, false);

        // "|" at either end.
        const QStringList start{"|https://ads."};
        row("start anchor", start, "https://ads.test/x", "", script, true);
        // The start anchor binds to the first character, not to a later copy of the text in the
        // query.
        row("start anchor only at the start", start, "http://x.test/?u=https://ads.test", "", script, false);
        const QStringList end{"/banner.gif|"};
        row("end anchor", end, "https://x.test/img/banner.gif", "", image, true);
        // The end anchor needs the pattern at the very end; a query after it breaks the match.
        row("end anchor, query after", end, "https://x.test/img/banner.gif?x=1", "", image, false);
        row("both anchors", QStringList{"|https://x.test/a.js|"}, "https://x.test/a.js", "", script, true);

        // "^" and "*".
        const QStringList sep{"||x.test/path^"};
        // ^ also matches the end of the address as well as the ? before a query, but not a letter.
        row("separator at the end of the address", sep, "https://x.test/path", "", script, true);
        row("separator before a query", sep, "https://x.test/path?q=1", "", script, true);
        row("separator is no letter", sep, "https://x.test/paths", "", script, false);
        // - and . are not separators, so /ad^ does not match before -1.js.
        row("separator is no dot or dash", QStringList{"/ad^"}, "https://x.test/ad-1.js", "", script, false);
        const QStringList wild{"/ads/*/track^"};
        // * may span several folders, a/b. ^ then matches the ? after track.
        row("wildcard spans folders", wild, "https://x.test/ads/a/b/track?x", "", script, true);
        row("wildcard then separator", wild, "https://x.test/ads/a/tracking", "", script, false);
        // The pattern needs one slash before the * and one after it. /ads/track offers only one.
        row("wildcard and its slashes", wild, "https://x.test/ads/track", "", script, false);
        // A leading * lets the pattern start inside a word.
        row("leading wildcard, inside a word", QStringList{"*adbanner"}, "https://x.test/myadbanner.png", "", image,
            true);
        // These rows fix where an unanchored pattern may begin: ads.js* only at a word start,
        // r.mail.example/ also inside a word.
        row("starts where a word starts", QStringList{"ads.js*"}, "https://x.test/ads.js", "", script, true);
        row("not inside a word", QStringList{"ads.js*"}, "https://x.test/loads.js", "", script, false);
        row("one-letter start, inside a word", QStringList{"r.mail.example/"}, "https://x.test/xr.mail.example/", "",
            image, true);
        // Dashes and dots inside the pattern are matched literally, in the middle of the path.
        row("unanchored with separators", QStringList{"-ad-banner.*"}, "https://x.test/top-ad-banner.png", "", image,
            true);

        // The longest literal run, looked for first, and patterns too long for the saved shape.
        const QStringList run{"/ads*/tracking-pixel."};
        // The run tracking-pixel. is the longest literal part. When it is missing from the
        // address, the rule does not match.
        row("longest run after a wildcard", run, "https://x.test/ads/1/tracking-pixel.gif", "", image, true);
        row("longest run missing", run, "https://x.test/ads/1/tracking.gif", "", image, false);
        static const QByteArray longRun(300, 'a');
        // The rule is 1 + 300 + 8 = 309 characters long, and it must match the same way after the
        // tables are read back.
        static const QByteArray longRule = "/" + longRun + "/*/ad.js";
        static const QByteArray longHit = "https://x.test/" + longRun + "/q/ad.js";
        static const QByteArray longMiss = "https://x.test/" + longRun + "/q/ad.css";
        // The hit fills * with q and ends in ad.js; the miss ends in ad.css.
        row("pattern of 300 characters", QStringList{QString::fromLatin1(longRule)}, longHit.constData(), "", script,
            true);
        row("pattern of 300 characters, other end", QStringList{QString::fromLatin1(longRule)}, longMiss.constData(),
            "", script, false);

        // Case.
        row("case folded", QStringList{"/Banner/"}, "https://x.test/BANNER/a.png", "", image, true);
        row("match-case refuses other case", QStringList{"/Banner/ match-case"}, "https://x.test/banner/a.png", "",
            image, false);
        row("match-case takes its case", QStringList{"/Banner/ match-case"}, "https://x.test/Banner/a.png", "", image,
            true);

        // The options of host rules.
        row("types narrow a pattern", QStringList{"/ads/ types=image"}, "https://x.test/ads/a.js", "", script, false);
        row("third-party pattern, same site", QStringList{"/ads/ third-party"}, "https://cdn.x.test/ads/a.js",
            "www.x.test", script, false);
        row("third-party pattern, other site", QStringList{"/ads/ third-party"}, "https://cdn.x.test/ads/a.js",
            "news.test", script, true);
        row("pattern exception", QStringList{"/ads/", "@@/ads/good/"}, "https://x.test/ads/good/a.js", "", script,
            false);
        row("important pattern beats exception", QStringList{"/ads/ priority=30", "@@/ads/good/"},
            "https://x.test/ads/good/a.js", "", script, true);
        // A pattern exception can lift a host rule for its path; other paths of the host stay
        // blocked (next row).
        row("pattern exception lifts a host rule", QStringList{"example.com", "@@||example.com/player/"},
            "https://example.com/player/p.js", "", script, false);
        row("host rule stands beside the exception", QStringList{"example.com", "@@||example.com/player/"},
            "https://example.com/ads.js", "", script, true);
        // Patterns leave the top-level page alone.
        row("pattern leaves the page alone", QStringList{"/ads/"}, "https://x.test/ads/", "",
            int(Info::ResourceTypeMainFrame), false);
        // * matches any address; the site and type options decide on their own.
        const QStringList anyOnSite{"* types=websocket sites=news.test"};
        row("match-all on a site", anyOnSite, "wss://chat.test/s", "www.news.test", int(Info::ResourceTypeWebSocket),
            true);
        row("match-all on another site", anyOnSite, "wss://chat.test/s", "other.test", int(Info::ResourceTypeWebSocket),
            false);
        row("no rule, no block", QStringList{"/ads/"}, "https://x.test/news/", "", script, false);
        // No pattern at all: the address is not tokenized, only its host is looked up.
        row("host rules only, listed", QStringList{"ads.test"}, "https://ads.test/sandbox?x=1", "", script, true);
        row("host rules only, not listed", QStringList{"ads.test"}, "http://site.test/sandbox", "", script, false);
    }

    void matchesAddressPatterns()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, url);
        QFETCH(QString, initiator);
        QFETCH(int, type);
        QFETCH(bool, blocked);
        const BlockList list = listOf(rules);
        const QByteArray host = QUrl(url).host().toLatin1();
        // blocksAddress takes a type bit rather than a ResourceType, so the type is converted
        // through typeBit.
        const quint32 bit = BlockList::typeBit(Info::ResourceType(type));
        QCOMPARE(list.blocksAddress(url.toLatin1(), host, initiator.toLatin1(), bit), blocked);
        QCOMPARE(compiled(list).blocksAddress(url.toLatin1(), host, initiator.toLatin1(), bit), blocked);
    }

    // Without an address only host rules answer: what the host-level callers have always had.
    void leavesPatternsOutWithoutAnAddress()
    {
        // blocks() sees none of these three patterns, not even the match-all one, while
        // blocksAddress sees them.
        const BlockList list = listOf({"||example.com/ads/", "/ads/", "* types=script"});
        QCOMPARE(list.patternCount(), 3);
        QVERIFY(!list.blocks("example.com", "news.test", Info::ResourceTypeScript));
        QVERIFY(list.blocksAddress("https://example.com/x.js", "example.com", "news.test",
                                   BlockList::typeBit(Info::ResourceTypeScript)));
    }

    void sortsLinesIntoTables_data()
    {
        // stored is parseLine's result, and simple and rules are the two host-table counts. The
        // pattern count is derived at the end of sortsLinesIntoTables.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("simple");
        QTest::addColumn<int>("rules");

        QTest::newRow("bare host") << "x.test" << true << 1 << 0;
        QTest::newRow("types only") << "x.test types=image" << true << 1 << 0;
        // Priority 10 is sorted like a bare host, into the simple table; any other priority makes
        // a full rule.
        QTest::newRow("priority exactly 10") << "x.test priority=10" << true << 1 << 0;
        QTest::newRow("other priority") << "x.test priority=11" << true << 0 << 1;
        // A later priority=10 does not bring the line back to the simple table.
        QTest::newRow("priority 10 after 11") << "x.test priority=11 priority=10" << true << 0 << 1;
        QTest::newRow("third-party with priority 10") << "x.test third-party priority=10" << true << 0 << 1;
        QTest::newRow("sites") << "x.test sites=a.test" << true << 0 << 1;
        // Exceptions go to the rule table, even at priority 10.
        QTest::newRow("exception") << "@@x.test" << true << 0 << 1;
        QTest::newRow("exception with priority 10") << "@@x.test priority=10" << true << 0 << 1;
        // @@ with nothing after it is refused, with or without options.
        QTest::newRow("empty exception") << "@@" << false << 0 << 0;
        QTest::newRow("empty exception with option") << "@@ third-party" << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
        QTest::newRow("double space") << "x.test  third-party" << false << 0 << 0;
        // A trailing space counts as an empty option, and the line is refused.
        QTest::newRow("trailing space") << "x.test " << false << 0 << 0;
        QTest::newRow("unknown option") << "x.test domain=x" << false << 0 << 0;
        // match-case belongs to address patterns, and a host line refuses it.
        QTest::newRow("match-case on a host") << "x.test match-case" << false << 0 << 0;
        // Address patterns are stored but counted in neither host table.
        QTest::newRow("address pattern") << "||x.test/ads/ types=image" << true << 0 << 0;
        QTest::newRow("pattern exception") << "@@/ads/good/" << true << 0 << 0;
        QTest::newRow("match-all with options") << "* types=websocket" << true << 0 << 0;
        QTest::newRow("bare anchors") << "||" << false << 0 << 0;
        QTest::newRow("bare start anchor") << "|" << false << 0 << 0;
        // A | is only an anchor at either end, so one in the middle is refused.
        QTest::newRow("anchor inside") << "/a|b" << false << 0 << 0;
        QTest::newRow("pattern with unknown option") << "/ads/ bogus" << false << 0 << 0;
        QTest::newRow("pattern with two spaces") << "/ads/  types=image" << false << 0 << 0;
    }

    void sortsLinesIntoTables()
    {
        QFETCH(QString, line);
        QFETCH(bool, stored);
        QFETCH(int, simple);
        QFETCH(int, rules);
        BlockList list;
        QCOMPARE(list.parseLine(line.toLatin1()), stored);
        QCOMPARE(list.simpleCount(), simple);
        QCOMPARE(list.ruleCount(), rules);
        // A line that was stored but went into neither host table must be exactly one pattern.
        QCOMPARE(list.patternCount(), stored && !simple && !rules ? 1 : 0);
    }

    void mergesRepeatedSimpleHosts()
    {
        // Both lines merge into one simple entry whose types combine, and script is in neither.
        const BlockList list = listOf({"x.test types=image", "x.test types=font"});
        QCOMPARE(list.simpleCount(), 1);
        QCOMPARE(list.ruleCount(), 0);
        QVERIFY(list.blocks("x.test", "", Info::ResourceTypeImage));
        QVERIFY(!list.blocks("x.test", "", Info::ResourceTypeScript));
    }

    void mapsEveryRequestType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // Several request types share one name and bit. Numbers without an entry of their own, and
        // Unknown, fall to other.
        const QList<QPair<int, const char*>> rows{
            {Info::ResourceTypeMainFrame, "main_frame"},
            {Info::ResourceTypeNavigationPreloadMainFrame, "main_frame"},
            {Info::ResourceTypeSubFrame, "sub_frame"},
            {Info::ResourceTypeNavigationPreloadSubFrame, "sub_frame"},
            {Info::ResourceTypeStylesheet, "stylesheet"},
            {Info::ResourceTypeScript, "script"},
            {Info::ResourceTypeWorker, "script"},
            {Info::ResourceTypeSharedWorker, "script"},
            {Info::ResourceTypeServiceWorker, "script"},
            {Info::ResourceTypeImage, "image"},
            {Info::ResourceTypeFavicon, "image"},
            {Info::ResourceTypeFontResource, "font"},
            {Info::ResourceTypeObject, "object"},
            {Info::ResourceTypePluginResource, "object"},
            {Info::ResourceTypeXhr, "xmlhttprequest"},
            {Info::ResourceTypePing, "ping"},
            {Info::ResourceTypeCspReport, "csp_report"},
            {Info::ResourceTypeMedia, "media"},
            {Info::ResourceTypeWebSocket, "websocket"},
            {Info::ResourceTypeSubResource, "other"},
            {Info::ResourceTypePrefetch, "other"},
            {18, "other"},
            {21, "other"},
            {200, "other"},
            {Info::ResourceTypeUnknown, "other"},
        };
        for (const auto& row : rows)
            QTest::addRow("%d %s", row.first, row.second) << row.first << QString::fromLatin1(row.second);
    }

    void mapsEveryRequestType()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        const quint32 bit = BlockList::typeBit(Info::ResourceType(type));
        // The bit a request type carries must be the bit its name parses to.
        QCOMPARE(bit, BlockList::typeMask(name.toLatin1()));
        // A rule naming the type blocks it; one naming every other type does not.
        QVERIFY(listOf({"x.test types=" + name}).blocks("x.test", "", Info::ResourceType(type)));
        QVERIFY(!listOf({"x.test not-types=" + name}).blocks("x.test", "", Info::ResourceType(type)));
    }

    void numbersTypeNames()
    {
        // Bits follow list position: main_frame is bit 0 and other bit 14. Script, at index 3, is
        // 1u << 3 = 8, the bit refusesDamagedTables passes by hand.
        const char* const names[] = {"main_frame", "sub_frame", "stylesheet",     "script",    "image",
                                     "font",       "object",    "xmlhttprequest", "ping",      "csp_report",
                                     "media",      "websocket", "webtransport",   "webbundle", "other"};
        for (int i = 0; i < 15; ++i)
            QCOMPARE(BlockList::typeMask(names[i]), 1u << i);
        // image (bit 4) and font (bit 5) give 16 | 32 = 48. The empty item and the unknown name
        // add nothing.
        QCOMPARE(BlockList::typeMask("image,font,,nothing"), (1u << 4) | (1u << 5));
        QCOMPARE(BlockList::typeMask(""), 0u);
    }

    void approximatesSites_data()
    {
        // The rows pin down siteOf: co.uk and com.au keep three labels, while info.de keeps two.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("site");
        QTest::newRow("subdomains") << "ads.tracker.example.com"
                                    << "example.com";
        QTest::newRow("country second level") << "shop.example.co.uk"
                                              << "example.co.uk";
        QTest::newRow("three labels") << "example.co.uk"
                                      << "example.co.uk";
        QTest::newRow("country code") << "news.example.de"
                                      << "example.de";
        QTest::newRow("com.au") << "a.b.example.com.au"
                                << "example.com.au";
        QTest::newRow("long second level") << "a.example.info.de"
                                           << "info.de";
        QTest::newRow("two labels") << "example.com"
                                    << "example.com";
        QTest::newRow("one label") << "localhost"
                                   << "localhost";
        // Input with a leading dot comes back unchanged.
        QTest::newRow("leading dot only") << ".com"
                                          << ".com";
        QTest::newRow("leading dot before country code") << ".co.uk"
                                                         << ".co.uk";
    }

    void approximatesSites()
    {
        QFETCH(QString, host);
        QFETCH(QString, site);
        QCOMPARE(BlockList::siteOf(host.toLatin1()), site.toLatin1());
    }

    void loadsFilesLineByLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rules.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds a comment, a blank line, a padded a.test with CRLF, b.test third-party, a
        // commented c.test, d.test with an unknown option, @@e.test types=script, and f.test with
        // no final line feed.
        file.write(
            "# comment\n\n  a.test  \r\nb.test third-party\r\n#c.test\nd.test bogus\n@@e.test types=script\nf.test");
        file.close();

        BlockList list;
        QVERIFY(list.load(path));
        // The padded a.test counts, so load strips spaces and the carriage return that parseLine
        // alone would refuse.
        QCOMPARE(list.simpleCount(), 2); // a.test, f.test (no final line feed)
        QCOMPARE(list.ruleCount(), 2);   // b.test, @@e.test
        QVERIFY(list.blocks("x.a.test", "", Info::ResourceTypeImage));
        QVERIFY(list.blocks("f.test", "", Info::ResourceTypeImage));
        QVERIFY(!list.blocks("c.test", "", Info::ResourceTypeImage));

        BlockList missing;
        // A missing file makes load return false and leaves an empty list that blocks nothing.
        QVERIFY(!missing.load(dir.filePath("none.txt")));
        QCOMPARE(missing.simpleCount() + missing.ruleCount(), 0);
        QVERIFY(!missing.blocks("a.test", "news.test", Info::ResourceTypeScript));
    }

    // What the tables of everyKind() answer, read back or not.
    void keepsEveryKindOfRuleInTheTables_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blocked");
        const int script = Info::ResourceTypeScript;
        QTest::newRow("simple host") << "https://x.ads.test/"
                                     << "news.test" << script << true;
        QTest::newRow("host rule by type") << "https://img.test/a.png"
                                           << "" << int(Info::ResourceTypeImage) << true;
        QTest::newRow("host rule on its site") << "https://tracker.test/t"
                                               << "www.blog.test" << script << true;
        QTest::newRow("host rule off its site") << "https://tracker.test/t"
                                                << "other.test" << script << false;
        // a.news.test is in not-sites, which wins over news.test in sites.
        QTest::newRow("host rule on an excluded site") << "https://tracker.test/t"
                                                       << "a.news.test" << script << false;
        // On ok.test the priority=20 exception outranks the default-priority block.
        QTest::newRow("exception of higher priority") << "https://tracker.test/t"
                                                      << "ok.test" << script << false;
        // ||cdn.test reaches x.cdn.test, and the path must begin banner/ad_.
        QTest::newRow("host and token") << "https://x.cdn.test/banner/ad_1.js"
                                        << "" << script << true;
        // cdn2.test is a different host, not a label under cdn.test.
        QTest::newRow("host and token, other host") << "https://cdn2.test/banner/ad_1.js"
                                                    << "" << script << false;
        QTest::newRow("token, third party") << "https://a.test/ads/track.js"
                                            << "b.test" << script << true;
        QTest::newRow("token, first party") << "https://a.test/ads/track.js"
                                            << "a.test" << script << false;
        QTest::newRow("word start") << "https://a.test/dataunlocker.js"
                                    << "" << script << true;
        QTest::newRow("inside a word") << "https://a.test/xdataunlocker.js"
                                       << "" << script << false;
        QTest::newRow("no token, anchored") << "https://w.test/x/y.gif"
                                            << "" << script << true;
        QTest::newRow("by site") << "wss://any.test/s"
                                 << "only.test" << int(Info::ResourceTypeWebSocket) << true;
        QTest::newRow("by site, elsewhere") << "wss://any.test/s"
                                            << "else.test" << int(Info::ResourceTypeWebSocket) << false;
        QTest::newRow("match-case") << "https://a.test/Promo/x"
                                    << "" << script << true;
        QTest::newRow("match-case, other case") << "https://a.test/promo/x"
                                                << "" << script << false;
    }

    void keepsEveryKindOfRuleInTheTables()
    {
        QFETCH(QString, url);
        QFETCH(QString, initiator);
        QFETCH(int, type);
        QFETCH(bool, blocked);
        const BlockList list = everyKind();
        const QByteArray host = QUrl(url).host().toLatin1();
        const quint32 bit = BlockList::typeBit(Info::ResourceType(type));
        QCOMPARE(list.blocksAddress(url.toLatin1(), host, initiator.toLatin1(), bit), blocked);
        QCOMPARE(compiled(list).blocksAddress(url.toLatin1(), host, initiator.toLatin1(), bit), blocked);
    }

    // Tables with a damaged header or section sizes are refused as a whole, and the
    // browser parses the rule file instead. Mapping reads no further, so damage inside
    // a table is found where it is used: the damaged entry is passed over.
    void refusesDamagedTables_data()
    {
        // damage picks one case of the switch in refusesDamagedTables. refused says whether
        // loadCompiled must reject the whole file (cases 0 to 8) or map it and pass over the
        // damaged entries (cases 9 to 13).
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty file") << 0 << true;
        QTest::newRow("cut inside the header") << 1 << true;
        QTest::newRow("cut inside the tables") << 2 << true;
        QTest::newRow("other magic") << 3 << true;
        QTest::newRow("other version") << 4 << true;
        QTest::newRow("other byte order") << 5 << true;
        QTest::newRow("section past the end") << 6 << true;
        QTest::newRow("section count too large") << 7 << true;
        QTest::newRow("host table not a power of two") << 8 << true;
        QTest::newRow("rule chain pointing forward") << 9 << false;
        QTest::newRow("site outside the strings") << 10 << false;
        QTest::newRow("bucket past its rules") << 11 << false;
        QTest::newRow("pattern outside the strings") << 12 << false;
        QTest::newRow("host table full, names outside") << 13 << false;
    }

    void refusesDamagedTables()
    {
        QFETCH(int, damage);
        QFETCH(bool, refused);
        using namespace RuleImage;
        QTemporaryDir dir;
        const QString text = dir.filePath("rules.txt");
        const QString tables = BlockList::compiledPath(text);
        // The tables hold simple and full host rules, a site-limited exception, a third-party rule
        // and one address pattern, so every damaged section has entries.
        writeFile(text, "ads.test\ntracker.test sites=news.test\n@@tracker.test sites=ok.test\n"
                        "tracker.test third-party\n/ads/track.js\n");
        BlockList source;
        QVERIFY(source.load(text));
        QVERIFY(source.saveCompiled(tables));
        QByteArray bytes = readFile(tables);
        // header lies over the byte buffer in place, and section and rule find entries through the
        // section offsets. Every change below edits bytes directly.
        auto* header = reinterpret_cast<Header*>(bytes.data());
        const auto section = [&](Section s) -> SectionEntry& { return header->sections[s]; };
        const auto rule = [&](Section s, quint64 i) {
            return reinterpret_cast<Rule*>(bytes.data() + section(s).offset) + i;
        };
        switch (damage) {
        case 0:
            bytes.clear();
            break;
        case 1:
            bytes.truncate(sizeof(Header) - 1);
            break;
        case 2:
            // Cutting the file in half leaves sections that reach past its end.
            bytes.truncate(bytes.size() / 2);
            break;
        case 3:
            header->magic[0] = 'X';
            break;
        case 4:
            header->version = kVersion + 1;
            break;
        case 5:
            header->byteOrder = 0x04030201;
            break;
        case 6:
            // The Strings section now starts 8 bytes past the end of the file.
            section(Strings).offset = quint64(bytes.size()) + 8;
            break;
        case 7:
            // A count of 2^62 entries cannot fit in any file.
            section(HostRules).count = quint64(1) << 62;
            break;
        case 8:
            // The host slot count is one less than a power of two.
            section(HostSlots).count -= 1;
            break;
        case 9:
            QVERIFY(section(HostRules).count >= 2);
            // Rule 0's next now points forward to rule 1, which requires at least two host rules.
            rule(HostRules, 0)->next = 1;
            break;
        case 10:
            QVERIFY(section(SiteRefs).count >= 1);
            // The first site reference now points far outside the strings.
            reinterpret_cast<SiteRef*>(bytes.data() + section(SiteRefs).offset)->offset = 0x7ffffff0u;
            break;
        case 11: {
            auto* buckets = reinterpret_cast<TokenSlot*>(bytes.data() + section(TokenSlots).offset);
            for (quint64 i = 0; i < section(TokenSlots).count; ++i)
                if (buckets[i].token) buckets[i].count += 1;
            break;
        }
        case 12:
            QVERIFY(section(BucketRules).count >= 1);
            // The first bucket rule's pattern length becomes the size of the whole file.
            rule(BucketRules, 0)->patternLength = quint32(bytes.size());
            break;
        case 13: {
            auto* keys = reinterpret_cast<HostSlot*>(bytes.data() + section(HostSlots).offset);
            for (quint64 i = 0; i < section(HostSlots).count; ++i)
                keys[i] = {1, quint32(bytes.size()), qint32(i), 5, 0x7fff};
            break;
        }
        }
        writeFile(tables, bytes);

        if (!refused) {
            // Every kind of lookup runs over the damage without reading outside the file.
            BlockList mapped;
            QVERIFY(mapped.loadCompiled(tables));
            // Each host is tried with no page, on news.test and on ok.test, so lookups walk the
            // damaged sections. The results are not checked except in the next two lines.
            for (const char* host : {"ads.test", "tracker.test", "x.test"})
                for (const char* page : {"", "news.test", "ok.test"})
                    mapped.blocksAddress(QByteArray("https://") + host + "/ads/track.js", host, page, 1u << 3);
            // The damaged pattern entry is passed over, so the address it matched is no longer
            // blocked.
            if (damage == 12) QVERIFY(!mapped.blocksAddress("https://a.test/ads/track.js", "a.test", "", 1u << 3));
            // With every host slot damaged, ads.test is no longer found.
            if (damage == 13) QVERIFY(!mapped.blocks("ads.test", "", Info::ResourceTypeScript));
            return;
        }

        BlockList mapped;
        QVERIFY(!mapped.loadCompiled(tables));
        QVERIFY(!mapped.blocks("ads.test", "", Info::ResourceTypeScript));

        BlockList preferred;
        // ignoreMessage also makes the warning required: the row fails if the fallback does not
        // report the unreadable tables.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("rule tables .* unreadable or older"));
        // loadPreferCompiled falls back to parsing the rule file. The answers below then come from
        // the text, exceptions included.
        QVERIFY(preferred.loadPreferCompiled(text));
        QVERIFY(preferred.blocks("ads.test", "", Info::ResourceTypeScript));
        QVERIFY(preferred.blocksAddress("https://a.test/ads/track.js", "a.test", "", 1u << 3));
        QVERIFY(!preferred.blocks("tracker.test", "ok.test", Info::ResourceTypeScript));
        // The damaged file is left as it was, for a look at what happened.
        QCOMPARE(readFile(tables), bytes);
    }

    // The tables stand in for the rule file only when they were made from it: same size, not older.
    void prefersCurrentTables()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath("rules.txt");
        const QString tables = BlockList::compiledPath(text);
        // compiledPath swaps the .txt ending for .bin in the same folder.
        QCOMPARE(tables, dir.filePath("rules.bin"));
        writeFile(text, "a.test\n");
        BlockList first;
        QVERIFY(first.load(text));
        QVERIFY(first.saveCompiled(tables));
        const auto stamp = [](const QString& path, int secondsAgo) {
            QFile file(path);
            // setFileTime needs the file opened for writing.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(
                file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        };
        // A fresh list each time, so each answer depends only on the files as they stand. The load
        // result is ignored.
        const auto answers = [&](const char* host) {
            BlockList list;
            list.loadPreferCompiled(text);
            return list.blocks(host, "", Info::ResourceTypeImage);
        };
        // The rule file is older than the tables and the sizes match, so the tables answer a.test.
        stamp(text, 20);
        stamp(tables, 10);
        QVERIFY(answers("a.test"));

        // A newer rule file of the same size: the tables are stale.
        writeFile(text, "b.test\n");
        stamp(text, 5);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unreadable or older"));
        QVERIFY(answers("b.test"));
        // An older rule file of another size: stale too.
        writeFile(text, "bb.test\n");
        stamp(text, 30);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unreadable or older"));
        QVERIFY(answers("bb.test"));
        // Tables without a rule file are used as they are.
        QVERIFY(QFile::remove(text));
        QVERIFY(answers("a.test"));

        // A loaded list keeps no drafts: lines added later are refused, not half taken.
        BlockList loaded;
        QVERIFY(loaded.loadCompiled(tables));
        // A list loaded from tables refuses new lines, so it neither blocks c.test nor half-takes
        // it.
        QVERIFY(!loaded.parseLine("c.test"));
        QVERIFY(!loaded.blocks("c.test", "", Info::ResourceTypeImage));
    }

    // Loading the tables reads their header only: no page of the mapping is in memory
    // until the first lookup, so a window that shows no web page holds none of them.
    void mapsNoTablePageBeforeALookup()
    {
        QTemporaryDir dir;
        const QString tables = dir.filePath("rules.bin");
        QVERIFY(everyKind().saveCompiled(tables));
        const auto residentKiB = [&] {
            QFile smaps(QStringLiteral("/proc/self/smaps"));
            // The count is -1 when /proc/self/smaps cannot be read.
            if (!smaps.open(QIODevice::ReadOnly)) return qint64(-1);
            // The canonical path matches the resolved file name that smaps prints after each
            // mapping's header.
            const QByteArray name = QFile::encodeName(QFileInfo(tables).canonicalFilePath());
            bool inside = false;
            qint64 kib = 0;
            for (const QByteArray& line : smaps.readAll().split('\n')) {
                // A mapping's own line starts with its address range; its fields follow.
                const qsizetype dash = line.indexOf('-');
                // A header line starts with an address range whose dash comes before the first
                // space. inside records whether that mapping is the tables file, and its Rss field
                // lines follow.
                if (dash > 0 && dash < line.indexOf(' '))
                    inside = line.endsWith(QByteArray(' ' + name));
                else if (inside && line.startsWith("Rss:"))
                    kib += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            }
            return kib;
        };
        BlockList mapped;
        QVERIFY(mapped.loadCompiled(tables));
        QCOMPARE(mapped.simpleCount(), everyKind().simpleCount());
        // After loading, no page of the tables is resident; the first lookup brings some in.
        QCOMPARE(residentKiB(), 0);
        QVERIFY(mapped.blocks("ads.test", "", Info::ResourceTypeImage));
        QVERIFY(residentKiB() > 0);
    }

    // Decisions that follow from lines of the packaged EasyList, EasyPrivacy and uBlock lists.
    void followsTheRealLists_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blocked");
        // ||googletagmanager.com^
        QTest::newRow("tracker script from a news site") << "www.googletagmanager.com"
                                                         << "news.example" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("tracker as top-level page") << "www.googletagmanager.com"
                                                   << "" << int(Info::ResourceTypeMainFrame) << false;
        // ||google-analytics.com^$script,xhr,3p and @@||google-analytics.com^$domain=analytics.google.com
        QTest::newRow("analytics as third-party script") << "www.google-analytics.com"
                                                         << "news.example" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("analytics as top-level page") << "www.google-analytics.com"
                                                     << "" << int(Info::ResourceTypeMainFrame) << false;
        QTest::newRow("analytics excepted on its own console")
            << "www.google-analytics.com"
            << "analytics.google.com" << int(Info::ResourceTypeScript) << false;
        // ||ads.yahoo.com^$~image: negated types never take in the page itself.
        QTest::newRow("negated type list blocks scripts") << "ads.yahoo.com"
                                                          << "news.example" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("negated type list spares images") << "ads.yahoo.com"
                                                         << "news.example" << int(Info::ResourceTypeImage) << false;
        QTest::newRow("negated type list spares the page") << "ads.yahoo.com"
                                                           << "" << int(Info::ResourceTypeMainFrame) << false;
        QTest::newRow("ordinary site") << "www.debian.org"
                                       << "news.example" << int(Info::ResourceTypeScript) << false;
    }

    void followsTheRealLists()
    {
        // The list is made by the build, so the test is skipped when the file is absent.
        const QString path = TestEnv::buildDir() + "/lists/filter-ubol.txt";
        if (!QFile::exists(path)) QSKIP("lists/filter-ubol.txt was not generated (no uBlock Origin package)");
        // The static list is parsed once for all rows of this test, while each row still checks
        // that the load succeeded.
        static BlockList list;
        static bool loaded = list.load(path);
        QVERIFY(loaded);
        // More than 90000 host rules in both tables together.
        QVERIFY2(list.simpleCount() + list.ruleCount() > 90000, "the packaged lists give about 100,000 rules");

        // And the tables the build made from it, as the browser maps them.
        static BlockList mapped;
        // The tables the build saved beside the text, mapped once like the list above.
        static bool mappedLoaded = mapped.loadCompiled(BlockList::compiledPath(path));
        QVERIFY2(mappedLoaded, "the build saves lists/filter-ubol.bin beside the rule file");

        QFETCH(QString, host);
        QFETCH(QString, initiator);
        QFETCH(int, type);
        QFETCH(bool, blocked);
        QCOMPARE(list.blocks(host, initiator, Info::ResourceType(type)), blocked);
        QCOMPARE(mapped.blocks(host, initiator, Info::ResourceType(type)), blocked);
    }

    // Address rules of the packaged lists on a site's own host.
    void followsTheRealListsWithAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blocked");
        // /ads/custom_ads.js$script
        QTest::newRow("ad script on the site's own host")
            << "https://www.news.example/ads/custom_ads.js"
            << "www.news.example" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("the site's own script") << "https://www.news.example/js/app.js"
                                               << "www.news.example" << int(Info::ResourceTypeScript) << false;
        // ||googletagmanager.com^ and @@||googletagmanager.com/gtag/js$script,domain=slack.com
        QTest::newRow("path exception on its site") << "https://www.googletagmanager.com/gtag/js?id=G-1"
                                                    << "app.slack.com" << int(Info::ResourceTypeScript) << false;
        QTest::newRow("path exception elsewhere") << "https://www.googletagmanager.com/gtag/js?id=G-1"
                                                  << "news.example" << int(Info::ResourceTypeScript) << true;
    }

    void followsTheRealListsWithAddresses()
    {
        const QString path = TestEnv::buildDir() + "/lists/filter-ubol.txt";
        if (!QFile::exists(path)) QSKIP("lists/filter-ubol.txt was not generated (no uBlock Origin package)");
        static BlockList list;
        static bool loaded = list.load(path);
        QVERIFY(loaded);
        // Fewer than 100 patterns lack a token, so most patterns are found by token rather than
        // tried against every address.
        QVERIFY2(list.patternCount() > 15000, "the packaged lists give about 19,000 address rules");
        QVERIFY2(list.untokenedCount() < 100, "address rules are found by their tokens, not tried one by one");
        static BlockList mapped;
        static bool mappedLoaded = mapped.loadCompiled(BlockList::compiledPath(path));
        QVERIFY(mappedLoaded);
        // Mapping must keep every pattern the text gave.
        QCOMPARE(mapped.patternCount(), list.patternCount());

        QFETCH(QString, url);
        QFETCH(QString, initiator);
        QFETCH(int, type);
        QFETCH(bool, blocked);
        // The host comes from QUrl and the type becomes its bit, as in matchesAddressPatterns.
        const QByteArray host = QUrl(url).host().toLatin1();
        const quint32 bit = BlockList::typeBit(Info::ResourceType(type));
        QCOMPARE(list.blocksAddress(url.toLatin1(), host, initiator.toLatin1(), bit), blocked);
        QCOMPARE(mapped.blocksAddress(url.toLatin1(), host, initiator.toLatin1(), bit), blocked);
    }
};

QTEST_GUILESS_MAIN(TestBlockList)
#include "test_blocklist.moc"
