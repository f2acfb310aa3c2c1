/*
 * Runs the Python list generator once over a temporary assets folder holding one filter list, then
 * checks its two outputs. The rule file is split into '#' header lines and rule lines. The hiding
 * file is split the same way. The rule file is also loaded into a BlockList, so later slots can
 * ask whether a request would be blocked. Every other slot reads the fields that initTestCase
 * fills, so initTestCase must succeed first. If python3 is missing, the whole case is skipped.
 */
#include "browser/blocklist.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using Info = QWebEngineUrlRequestInfo;

// The list generator on a small assets folder of filter lines: what each kind
// of filter becomes, and that the converted rules keep the lists' meaning.
class TestFilterLists : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Rule lines of the generated rule file, meaning those neither empty nor starting with '#'.
    // They are read as Latin-1, so toLatin1 in writesOnlyRuleLines gives back the exact bytes
    // written.
    QStringList output;
    // Every rule-file line starting with '#', including the "kept:" and "dropped:" count lines
    // checked by countsWhatItKeptAndDropped.
    QStringList header;
    // Lines of the hiding file that are not its "# " header. Hiding rules such as "##.generic-ad"
    // begin with '#' themselves, which is why that file is split on "# " and not on '#'.
    QStringList hideOutput;
    QStringList hideHeader;
    // Loaded from the same rule file, so keepsTheListsMeaning* check how the converted rules
    // behave and not only their text.
    BlockList list;

    // Each filter uses its own host or pattern, so convertsFilters can find its output by the
    // first field. The two bad.test lines go together: the $badfilter copy cancels the plain one,
    // leaving no bad.test rule at all.
    static const char* fixture()
    {
        // The !#if env_firefox block must keep only its else branch (chr.test in, ff.test out).
        // The host written as raw UTF-8 bytes must come out as "xn--bcher-kva.test".
        return "[Adblock Plus 2.0]\n"
               "! Title: EasyList\n"
               "||ads.test^\n"
               "||ADS2.test^$third-party\n"
               "||t.test^$3p,script\n"
               "||t1.test^$~third-party\n"
               "||img.test^$~image\n"
               "||doc.test^$document\n"
               "||doc2.test^$doc,popup\n"
               "||pop.test^$popup\n"
               "||all.test^$all\n"
               "||dom.test^$domain=a.test|~b.a.test\n"
               "||ent.test^$domain=google.*\n"
               "||ent2.test^$domain=google.*|x.test\n"
               "||ent3.test^$domain=~google.*\n"
               "||imp.test^$important\n"
               "@@||cdn.imp.test^\n"
               "@@||ok.test^$ghide\n"
               "@@||forum.test/thread^$elemhide\n"
               "||red.test^$script,redirect=noop.js\n"
               "||path.test/ads/\n"
               "||wild*.test^\n"
               "||bad.test^$third-party\n"
               "||bad.test^$third-party,badfilter\n"
               "||b\xc3\xbc"
               "cher.test^\n"
               "!#if env_firefox\n"
               "||ff.test^\n"
               "!#else\n"
               "||chr.test^\n"
               "!#endif\n"
               "example.com##.ad\n"
               "||ex.test^\n"
               "@@||cdn.ex.test^$script\n"
               "||x.ex2.test^$script\n"
               "@@||ex2.test^\n"
               "/ads/custom.js$script\n"
               "@@||own.test/ads/custom.js$script,domain=own.test\n"
               "/Banner/*/ad_$image,match-case\n"
               "-ad-banner.\n"
               "$websocket,domain=chat.test\n"
               "/^https?:\\/\\/[a-z]+\\.test\\/ad/$script\n"
               "||red2.test/a.js$redirect=noop.js\n"
               "##.generic-ad\n"
               "##div[data-ad]\n"
               "a.test,~b.a.test##.site-ad\n"
               "a.test#@#.generic-ad\n"
               "google.*##.entity-ad\n"
               "##+js(set, x, 1)\n"
               "c.test##.x:has-text(Sponsored)\n"
               "c.test#?#.y\n";
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        // QSKIP in initTestCase skips every test function of this case, not only this one.
        if (python.isEmpty()) QSKIP("python3 is not installed");
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("thirdparties/easylist"));
        QFile lists(dir.filePath("thirdparties/easylist/easylist.txt"));
        QVERIFY(lists.open(QIODevice::WriteOnly));
        lists.write(fixture());
        lists.close();

        const QString out = dir.filePath("filter-ubol.txt");
        QProcess generator;
        generator.start(python, {TestEnv::sourceDir() + "/scripts/make-filter-lists.py", "--assets", dir.path(),
                                 "--rules", out, "--hide", dir.filePath("filter-hide.txt")});
        // waitForFinished returns false on a 60-second timeout or when the process never starts.
        QVERIFY(generator.waitForFinished(60000));
        // On a non-zero exit the generator's stderr becomes the failure message.
        QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A file ending in '\n' splits into a trailing empty piece; the isEmpty check drops it.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith('#'))
                header << QString::fromLatin1(line);
            else if (!line.isEmpty())
                output << QString::fromLatin1(line);
        }
        QVERIFY(list.load(out));

        QFile hideFile(dir.filePath("filter-hide.txt"));
        QVERIFY(hideFile.open(QIODevice::ReadOnly));
        for (const QByteArray& line : hideFile.readAll().split('\n')) {
            if (line.startsWith("# "))
                hideHeader << QString::fromUtf8(line);
            else if (!line.isEmpty())
                hideOutput << QString::fromUtf8(line);
        }
    }

    // key is the first space-separated field of the expected rule, and an empty list asserts that
    // the filter was dropped. For example, "||img.test^$~image" must become "img.test
    // not-types=main_frame,image": negating a type also excludes main_frame, so the page itself
    // still loads.
    void convertsFilters_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("lines");

        // convertsFilters compares whole strings, so this list must match the generator's type
        // order exactly.
        const QString allTypes = "types=main_frame,sub_frame,stylesheet,script,image,font,object,xmlhttprequest,"
                                 "ping,csp_report,media,websocket,webtransport,webbundle,other";
        QTest::newRow("plain host") << "ads.test" << QStringList{"ads.test"};
        QTest::newRow("upper case, third-party") << "ads2.test" << QStringList{"ads2.test third-party"};
        QTest::newRow("aliases") << "t.test" << QStringList{"t.test types=script third-party"};
        QTest::newRow("negated third-party") << "t1.test" << QStringList{"t1.test first-party"};
        QTest::newRow("negated type spares pages") << "img.test" << QStringList{"img.test not-types=main_frame,image"};
        QTest::newRow("document is main_frame") << "doc.test" << QStringList{"doc.test types=main_frame"};
        QTest::newRow("popup dropped from types") << "doc2.test" << QStringList{"doc2.test types=main_frame"};
        QTest::newRow("popup only") << "pop.test" << QStringList{};
        QTest::newRow("all") << "all.test" << QStringList{"all.test " + allTypes};
        QTest::newRow("domains") << "dom.test" << QStringList{"dom.test sites=a.test not-sites=b.a.test"};
        QTest::newRow("entity site only") << "ent.test" << QStringList{};
        QTest::newRow("entity site left out") << "ent2.test" << QStringList{"ent2.test sites=x.test"};
        QTest::newRow("negated entity site") << "ent3.test" << QStringList{};
        QTest::newRow("important") << "imp.test" << QStringList{"imp.test priority=30"};
        QTest::newRow("exception") << "cdn.imp.test" << QStringList{"@@cdn.imp.test"};
        QTest::newRow("cosmetic exception") << "ok.test" << QStringList{};
        QTest::newRow("redirect") << "red.test" << QStringList{};
        QTest::newRow("path") << "||path.test/ads/" << QStringList{"||path.test/ads/"};
        QTest::newRow("wildcard host") << "||wild*.test^" << QStringList{"||wild*.test^"};
        QTest::newRow("path rule") << "/ads/custom.js" << QStringList{"/ads/custom.js types=script"};
        QTest::newRow("path exception") << "||own.test/ads/custom.js"
                                        << QStringList{"@@||own.test/ads/custom.js types=script sites=own.test"};
        QTest::newRow("match-case") << "/Banner/*/ad_" << QStringList{"/Banner/*/ad_ types=image match-case"};
        QTest::newRow("plain pattern gets a wildcard") << "-ad-banner.*" << QStringList{"-ad-banner.*"};
        QTest::newRow("match-all") << "*" << QStringList{"* types=websocket sites=chat.test"};
        QTest::newRow("redirect on a path") << "||red2.test/a.js" << QStringList{};
        QTest::newRow("badfilter") << "bad.test" << QStringList{};
        QTest::newRow("international") << "xn--bcher-kva.test" << QStringList{"xn--bcher-kva.test"};
        QTest::newRow("other platform") << "ff.test" << QStringList{};
        QTest::newRow("this platform") << "chr.test" << QStringList{"chr.test"};
    }

    // Collects every output line whose first field is key or "@@" plus key, in file order. A block
    // rule and an exception for one key are both caught, and a duplicate or stray rule makes the
    // comparison fail. For example, key "cdn.imp.test" must find only "@@cdn.imp.test".
    void convertsFilters()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, lines);
        QStringList found;
        for (const QString& line : output) {
            const QString first = line.section(' ', 0, 0);
            if (first == key || first == "@@" + key) found << line;
        }
        QCOMPARE(found, lines);
    }

    // No '$' option syntax may survive conversion. Each line must also parse on its own in a fresh
    // BlockList.
    void writesOnlyRuleLines()
    {
        for (const QString& line : output) {
            QVERIFY2(!line.contains('$'), qPrintable(line));
            BlockList one;
            QVERIFY2(one.parseLine(line.toLatin1()), qPrintable(line));
        }
    }

    // inRules chooses the header to search: address-rule counts are in the rule file, and cosmetic
    // counts are in the hiding file. The seven kept patterns are the seven pattern rows of
    // convertsFilters_data: path, wildcard host, path rule, path exception, match-case, plain
    // pattern and match-all.
    void countsWhatItKeptAndDropped_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("inRules");
        QTest::newRow("patterns kept") << "#   kept: address pattern: 7" << true;
        QTest::newRow("regular expressions") << "#   dropped: regular expression: 1" << true;
        QTest::newRow("pop-ups") << "#   dropped: pop-up only: 1" << true;
        QTest::newRow("generic kept") << "#   kept: generic: 2" << false;
        QTest::newRow("scriptlets") << "#   dropped: scriptlet: 1" << false;
        QTest::newRow("procedural") << "#   dropped: procedural: 1" << false;
        QTest::newRow("entity sites") << "#   dropped: entity sites only: 1" << false;
    }

    void countsWhatItKeptAndDropped()
    {
        QFETCH(QString, line);
        QFETCH(bool, inRules);
        // On failure the whole chosen header is printed, so a changed count shows at once.
        QVERIFY2((inRules ? header : hideHeader).contains(line),
                 qPrintable((inRules ? header : hideHeader).join('\n')));
    }

    // Both lists are sorted, so output order does not matter, while missing, extra or duplicated
    // lines still fail. $ghide must turn into "@@ok.test generichide". The scriptlet, procedural
    // and entity-site filters must all be absent.
    void writesHidingRules()
    {
        const QStringList expected{"@@ok.test generichide",
                                   "##.generic-ad",
                                   "##div[data-ad]",
                                   "a.test#@#.generic-ad",
                                   "a.test,~b.a.test##.site-ad",
                                   "example.com##.ad",
                                   "@@||forum.test/thread^ elemhide"};
        QStringList sorted = hideOutput;
        sorted.sort();
        QStringList want = expected;
        want.sort();
        QCOMPARE(sorted, want);
    }

    // An empty initiator with ResourceTypeMainFrame stands for a top-level load. For example,
    // cdn.imp.test is still blocked despite its exception, because "$important" became
    // "priority=30".
    void keepsTheListsMeaning_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("plain block") << "cdn.ex.test"
                                     << "news.test" << int(Info::ResourceTypeImage) << true;
        QTest::newRow("exception beats plain block") << "cdn.ex.test"
                                                     << "news.test" << int(Info::ResourceTypeScript) << false;
        QTest::newRow("exception beats a more specific block") << "x.ex2.test"
                                                               << "news.test" << int(Info::ResourceTypeScript) << false;
        QTest::newRow("important beats exception") << "cdn.imp.test"
                                                   << "news.test" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("document blocks the page") << "doc.test"
                                                  << "" << int(Info::ResourceTypeMainFrame) << true;
        QTest::newRow("negated type leaves the page") << "img.test"
                                                      << "" << int(Info::ResourceTypeMainFrame) << false;
        QTest::newRow("negated type blocks others") << "img.test"
                                                    << "news.test" << int(Info::ResourceTypeScript) << true;
        QTest::newRow("plain rule leaves the page") << "ads.test"
                                                    << "" << int(Info::ResourceTypeMainFrame) << false;
        QTest::newRow("badfilter removed the rule") << "bad.test"
                                                    << "news.test" << int(Info::ResourceTypeScript) << false;
    }

    // Every query here is made as a script request. The address matched only by the dropped
    // regular expression must pass.
    void keepsTheListsMeaningForAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("path rule on any host") << "https://www.news.test/ads/custom.js"
                                               << "www.news.test" << true;
        QTest::newRow("path exception on its own site") << "https://own.test/ads/custom.js"
                                                        << "own.test" << false;
        QTest::newRow("regular expression left out") << "https://x.test/ad/a.js"
                                                     << "news.test" << false;
        QTest::newRow("host path rule") << "https://path.test/ads/a.js"
                                        << "news.test" << true;
    }

    // The host is taken from the parsed URL, while the full address goes in as Latin-1 bytes.
    void keepsTheListsMeaningForAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, initiator);
        QFETCH(bool, blocked);
        QCOMPARE(list.blocksAddress(url.toLatin1(), QUrl(url).host().toLatin1(), initiator.toLatin1(),
                                    BlockList::typeBit(Info::ResourceTypeScript)),
                 blocked);
    }

    // The type column holds an int, so the table needs no metatype for the enum; it is cast back
    // here.
    void keepsTheListsMeaning()
    {
        QFETCH(QString, host);
        QFETCH(QString, initiator);
        QFETCH(int, type);
        QFETCH(bool, blocked);
        QCOMPARE(list.blocks(host, initiator, Info::ResourceType(type)), blocked);
    }
};

QTEST_GUILESS_MAIN(TestFilterLists)
#include "test_filterlists.moc"
