/*
 * Generates 100000 full-address requests from the rule pools and writes them to a TSV file, then
 * runs crosscheck.mjs under node, which writes one answer line per request. Each request is
 * decided by the compiled BlockList the browser maps and by one parsed from the same rule file.
 * The two BlockList answers must match exactly, and each difference from the reference answer is
 * filed under a cause from causeOf. The report with up to five examples per cause is printed,
 * saved under the artifacts folder and checked against the thresholds. The generated rule file,
 * node and the engine's package must be present, or the case is skipped.
 */
#include "bench/filterrequests.h"
#include "browser/blocklist.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The rule list against an independent engine: uBlock Origin's static network
// filtering engine (npm @gorhill/ubo-core, tests/browser/ubocore) loaded with the
// same converted rules answers a seeded set of full-address requests. Every
// disagreement must have a known cause, a difference of this browser's
// semantics that its rule grammar documents.
class TestFilterCrossCheck : public QObject
{
    Q_OBJECT

    static QString typeName(quint32 bit)
    {
        // Index i names the resource type whose bit is 1 << i, with fifteen names for bits 0 to
        // 14.
        static const char* const names[] = {"main_frame", "sub_frame", "stylesheet",     "script",    "image",
                                            "font",       "object",    "xmlhttprequest", "ping",      "csp_report",
                                            "media",      "websocket", "webtransport",   "webbundle", "other"};
        // Only a single set bit matches; zero, several bits or a bit above 14 all fall back to
        // "other".
        for (int i = 0; i < 15; ++i)
            if (bit == 1u << i) return QString::fromLatin1(names[i]);
        return QStringLiteral("other");
    }

    // Used on lowercased URLs, so only lowercase letters, digits and '%' count as part of a word.
    static bool isTokenChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%'; }

    // Why the two engines answer differently, or empty when no documented difference explains it.
    static QString causeOf(const FilterRequests::Request& r, bool ours, const QByteArray& answer)
    {
        // Reference answers are "1" or "0", then a tab and the matched filter; with no tab,
        // indexOf gives -1, so the whole answer is used.
        const QByteArray filter = answer.mid(answer.indexOf('\t') + 1);
        QByteArray pattern = filter.startsWith("@@") ? filter.mid(2) : filter;
        // The pattern is cut at the last '$' to drop options, lowercased, and a trailing '*' is
        // dropped; "1\tBanner*$image" gives the pattern "banner".
        pattern = pattern.left(pattern.lastIndexOf('$') < 0 ? pattern.size() : pattern.lastIndexOf('$')).toLower();
        if (pattern.endsWith('*')) pattern.chop(1);
        const QByteArray url = r.url.toLower();
        // Unanchored patterns start where a word starts here; the reference engine checks
        // that only at the word it indexes a pattern by, which may lie further in.
        if (!ours && answer.startsWith('1') && !pattern.isEmpty() && !pattern.startsWith('|') &&
            isTokenChar(pattern.at(0))) {
            // Each place where the pattern occurs in the URL sets one of two flags: inside when
            // the character before it is a word character, otherwise atStart.
            bool inside = false;
            bool atStart = false;
            for (qsizetype at = url.indexOf(pattern); at >= 0; at = url.indexOf(pattern, at + 1))
                (at > 0 && isTokenChar(url.at(at - 1)) ? inside : atStart) = true;
            if (inside && !atStart) return QStringLiteral("pattern inside a word");
        }
        // Any other difference on a main-frame request is put down to that type being blocked here
        // only by rules that name it.
        if (r.type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return QStringLiteral("top-level page: only rules that name main_frame block it here");
        return QString();
    }

private Q_SLOTS:
    void agreesWithTheReferenceEngine()
    {
        const QString rules = TestEnv::buildDir() + "/lists/filter-ubol.txt";
        if (!QFile::exists(rules)) QSKIP("lists/filter-ubol.txt was not generated (no uBlock Origin package)");
        const QString node = QStandardPaths::findExecutable("node");
        const QString folder = TestEnv::sourceDir() + "/tests/browser/ubocore";
        if (node.isEmpty() || !QFile::exists(folder + "/node_modules/@gorhill/ubo-core/package.json"))
            QSKIP("the reference engine is not installed (scripts/setup.sh installs it with npm)");

        // The tables the browser maps, and the rule file they were made from.
        BlockList list;
        // compiledPath derives the mapped table's path from the rule file, and parsed is built
        // from the text to check the compiler.
        QVERIFY(list.loadCompiled(BlockList::compiledPath(rules)));
        BlockList parsed;
        QVERIFY(parsed.load(rules));
        const FilterRequests::Pools pools = FilterRequests::readPools(rules);
        FilterRequests::Generator generator(pools, 20);
        QVERIFY(generator.usable());
        std::vector<FilterRequests::Request> requests;
        const int count = 100000;
        QFile tsv(QDir::temp().filePath("crosscheck-requests.tsv"));
        QVERIFY(tsv.open(QIODevice::WriteOnly));
        for (int i = 0; i < count; ++i) {
            FilterRequests::Request r = generator.addressRequest();
            // One line per request: URL, initiator and type name, in the format crosscheck.mjs
            // reads.
            tsv.write(r.url + '\t' + r.initiator + '\t' + typeName(BlockList::typeBit(r.type)).toLatin1() + '\n');
            requests.push_back(std::move(r));
        }
        tsv.close();

        const QString answersPath = QDir::temp().filePath("crosscheck-answers.tsv");
        QProcess reference;
        reference.setWorkingDirectory(folder);
        reference.start(node, {"crosscheck.mjs", rules, tsv.fileName(), answersPath});
        // Up to ten minutes for the reference engine to load the rules and answer every request.
        QVERIFY(reference.waitForFinished(600000));
        QVERIFY2(reference.exitCode() == 0, reference.readAllStandardError().constData());
        QFile answersFile(answersPath);
        QVERIFY(answersFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> answers = answersFile.readAll().split('\n');
        // The trailing newline adds one empty element, so at least count lines are expected.
        QVERIFY(answers.size() >= count);

        int blocked = 0;
        int disagreements = 0;
        int tablesDiffer = 0;
        QMap<QString, QStringList> byCause;
        for (int i = 0; i < count; ++i) {
            const FilterRequests::Request& r = requests[size_t(i)];
            const bool ours = list.blocksAddress(r.url, r.host, r.initiator, BlockList::typeBit(r.type));
            const bool theirs = answers.at(i).startsWith('1');
            // Counts requests where the compiled and parsed tables decide differently, which must
            // stay zero.
            tablesDiffer += ours != parsed.blocksAddress(r.url, r.host, r.initiator, BlockList::typeBit(r.type));
            blocked += ours;
            if (ours == theirs) continue;
            ++disagreements;
            QString cause = causeOf(r, ours, answers.at(i));
            if (cause.isEmpty()) cause = QStringLiteral("UNEXPLAINED");
            byCause[cause] << QStringLiteral("%1 %2 from %3 (%4): here %5, reference %6")
                                  .arg(typeName(BlockList::typeBit(r.type)), QString::fromLatin1(r.url),
                                       QString::fromLatin1(r.initiator), QString::fromUtf8(answers.at(i)),
                                       ours ? "blocked" : "allowed", theirs ? "blocked" : "allowed");
        }

        QString report = QStringLiteral("%1 requests, %2 blocked here, %3 disagreements\n")
                             .arg(count)
                             .arg(blocked)
                             .arg(disagreements);
        // QMap keeps causes sorted, so the report reads the same way from run to run.
        for (auto it = byCause.cbegin(); it != byCause.cend(); ++it) {
            report += QStringLiteral("%1: %2\n").arg(it.key()).arg(it.value().size());
            for (const QString& example : it.value().mid(0, 5))
                report += "  " + example + '\n';
        }
        qInfo().noquote() << report;
        QFile out(TestEnv::artifactsDir() + "/filter-crosscheck.txt");
        if (QDir().mkpath(TestEnv::artifactsDir()) && out.open(QIODevice::WriteOnly)) out.write(report.toUtf8());

        // A realistic share of the set reaches the rules, and the engines agree on nearly all of it.
        QCOMPARE(tablesDiffer, 0);
        // More than 20000 of 100000 must be blocked, with no unexplained difference and fewer than
        // 100 differences in all.
        QVERIFY2(blocked > count / 5, qPrintable(report));
        QVERIFY2(!byCause.contains("UNEXPLAINED"), qPrintable(report));
        QVERIFY2(disagreements < count / 1000, qPrintable(report));
    }
};

// The check needs no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestFilterCrossCheck)
#include "test_filtercrosscheck.moc"
