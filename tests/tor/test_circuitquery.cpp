/*
 * Unit tests for the control-reply reader and the CircuitQuery helpers. The helpers turn Tor's
 * status lines into circuits, pick the circuit behind a page, read relay entries and check values
 * before they are sent back to Tor. Each test feeds literal lines and compares the parsed fields.
 * The data-driven tests give one case per row together with its expected result.
 */
#include "tor/circuitquery.h"
#include "tor/controlreply.h"

#include <QTest>

using CircuitQuery::RawCircuit;
using TorControl::Pick;

namespace {

// Four distinct 40-character upper-case hex fingerprints, so that paths and relays can be told
// apart.
const QString A(40, QLatin1Char('A')), B(40, QLatin1Char('B')), C(40, QLatin1Char('C')), D(40, QLatin1Char('D'));

// Feeds the lines one at a time, as a socket would, and collects each completed reply. The first
// Error step stops the reading and sets *error if given; replies completed before it are still
// returned.
QList<ControlReply> readAll(const QList<QByteArray>& lines, bool* error = nullptr)
{
    ControlReplyReader reader;
    QList<ControlReply> replies;
    for (const QByteArray& line : lines) {
        const ControlReplyReader::Step step = reader.feedLine(line);
        if (step == ControlReplyReader::Step::Error) {
            if (error) *error = true;
            break;
        }
        if (step == ControlReplyReader::Step::Complete) replies << reader.takeReply();
    }
    return replies;
}

// Builds a GENERAL circuit with one empty name per fingerprint, so names and fingerprints keep the
// same length.
RawCircuit circuit(const QString& id, const QString& created, const QStringList& fps)
{
    RawCircuit c;
    c.id = id;
    c.purpose = "GENERAL";
    c.created = created;
    c.fingerprints = fps;
    for (int i = 0; i < fps.size(); ++i)
        c.names << QString();
    return c;
}

} // namespace

class TestCircuitQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsRepliesLineByLine()
    {
        // Reply 1: the data block under "250+" unescapes "..hidden" to ".hidden" and ends at ".",
        // and "250 OK" closes it with three values. Reply 2: "6xx" with "-" and "abc" with "*"
        // both continue, and "551 " ends it with three entries and code 551.
        const QList<ControlReply> replies =
            readAll({"250-circuit-status=1 BUILT x", "250+circuit-status=", "2 BUILT y", "..hidden", ".", "250 OK",
                     "6xx-odd separator", "abc*weird", "551 no"});
        QCOMPARE(replies.size(), 2);
        QCOMPARE(replies.at(0).code, 250);
        QCOMPARE(replies.at(0).values("circuit-status"), QStringList({"1 BUILT x", "2 BUILT y", ".hidden"}));
        QCOMPARE(replies.at(0).values("circuit"), QStringList());
        // A non-numeric code reads as 0; any separator but " ", "-" and "+" continues the reply.
        QCOMPARE(replies.at(1).code, 551);
        QCOMPARE(replies.at(1).entries.size(), 3);

        bool error = false;
        // Two characters cannot hold a code and a separator, so the reader reports an error.
        readAll({"25"}, &error);
        QVERIFY(error);
        error = false;
        // Inside a data block an empty line is a value of its own, so x gets two values.
        QCOMPARE(readAll({"250+x=", "", "ab", ".", "250 OK"}, &error).first().values("x"), QStringList({"", "ab"}));
        QVERIFY(!error);
    }

    void keepsOnlyBuiltCircuitsForWebTraffic_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("usable");
        // Three hops, the first two named after "~" and "=", the third unnamed, so names come out
        // as g, m and empty.
        const QString path = QStringLiteral("$%1~g,$%2=m,$%3").arg(A, B, C);
        QTest::newRow("general") << "1 BUILT " + path + " PURPOSE=GENERAL" << true;
        QTest::newRow("conflux") << "1 BUILT " + path + " PURPOSE=CONFLUX_LINKED" << true;
        QTest::newRow("lower-case fingerprints") << "1 BUILT " + path.toLower() + " PURPOSE=GENERAL" << true;
        QTest::newRow("not built") << "1 EXTENDED " + path + " PURPOSE=GENERAL" << false;
        QTest::newRow("no purpose") << "1 BUILT " + path << false;
        QTest::newRow("onion service") << "1 BUILT " + path + " PURPOSE=HS_CLIENT_REND" << false;
        // Only BUILT circuits with PURPOSE GENERAL or CONFLUX_LINKED pass. An IS_INTERNAL or
        // ONEHOP_TUNNEL flag rejects a circuit even with purpose GENERAL.
        QTest::newRow("internal") << "1 BUILT " + path + " BUILD_FLAGS=NEED_CAPACITY,IS_INTERNAL PURPOSE=GENERAL"
                                  << false;
        QTest::newRow("one-hop tunnel") << "1 BUILT " + path + " BUILD_FLAGS=ONEHOP_TUNNEL PURPOSE=GENERAL" << false;
        // A two-hop path, a fingerprint that is short or not hex, or no path at all rejects the
        // line.
        QTest::newRow("two hops") << QStringLiteral("1 BUILT $%1,$%2 PURPOSE=GENERAL").arg(A, B) << false;
        QTest::newRow("short fingerprint") << QStringLiteral("1 BUILT $%1,$%2,$ABC PURPOSE=GENERAL").arg(A, B) << false;
        QTest::newRow("non-hex fingerprint")
            << QStringLiteral("1 BUILT $%1,$%2,$%3 PURPOSE=GENERAL").arg(A, B, QString(40, 'G')) << false;
        QTest::newRow("no path") << "1 BUILT PURPOSE=GENERAL" << false;
        QTest::newRow("too short") << "1 BUILT" << false;
    }

    void keepsOnlyBuiltCircuitsForWebTraffic()
    {
        QFETCH(QString, line);
        QFETCH(bool, usable);
        const std::optional<RawCircuit> c = CircuitQuery::usableCircuit(line);
        QCOMPARE(c.has_value(), usable);
        if (c) {
            // The lower-case row expects A, B and C as well, so fingerprints come back upper-case.
            QCOMPARE(c->fingerprints, QStringList({A, B, C}));
            QCOMPARE(c->names, QStringList({"g", "m", ""}));
        }
    }

    void quotedValuesCannotAddKeywords()
    {
        // Any local program may pick a SOCKS user name; Tor quotes and escapes it.
        const QString line = QStringLiteral("5 BUILT $%1,$%2,$%3 PURPOSE=GENERAL TIME_CREATED=2026-01-01T00:00:00 "
                                            "SOCKS_USERNAME=\"x\\\" PURPOSE=HS_VANGUARDS "
                                            "TIME_CREATED=2099-01-01T00:00:00 CONFLUX_ID=EVIL\" "
                                            "SOCKS_PASSWORD=\"a b\\\\\"")
                                 .arg(A, B, C);
        // The escaped quote inside SOCKS_USERNAME must not end the value. The PURPOSE,
        // TIME_CREATED and CONFLUX_ID written inside it therefore stay part of one token, and the
        // circuit keeps its own purpose and time.
        const std::optional<RawCircuit> c = CircuitQuery::usableCircuit(line);
        QVERIFY(c);
        QCOMPARE(c->purpose, QStringLiteral("GENERAL"));
        QCOMPARE(c->created, QStringLiteral("2026-01-01T00:00:00"));
        QVERIFY(c->confluxId.isEmpty());
        QCOMPARE(
            CircuitQuery::tokenize(line).mid(5),
            QStringList({"SOCKS_USERNAME=x\" PURPOSE=HS_VANGUARDS TIME_CREATED=2099-01-01T00:00:00 CONFLUX_ID=EVIL",
                         "SOCKS_PASSWORD=a b\\"}));

        // Repeated keywords: the first one counts.
        const auto twice = CircuitQuery::usableCircuit(
            QStringLiteral("6 BUILT $%1,$%2,$%3 PURPOSE=GENERAL PURPOSE=HS_CLIENT_REND CONFLUX_ID=X CONFLUX_ID=Y")
                .arg(A, B, C));
        QVERIFY(twice);
        // The first PURPOSE, GENERAL, keeps the circuit usable, and the first CONFLUX_ID is the
        // one kept.
        QCOMPARE(twice->confluxId, QStringLiteral("X"));
    }

    void choosesTheCircuit_data()
    {
        QTest::addColumn<QStringList>("streams");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("checkIp");
        QTest::addColumn<int>("pick");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("target");

        // Stream lines are "stream-id status circuit-id target". The host matches the target's
        // host whatever its case, and the target keeps its original case.
        QTest::newRow("stream, host in other case") << QStringList{"3 SUCCEEDED 1 Example.ORG:443"} << "example.org"
                                                    << "" << int(Pick::Stream) << "1"
                                                    << "Example.ORG:443";
        // The highest stream id, 12, wins over list order, so the pick is circuit 2 with target
        // port 80.
        QTest::newRow("newest stream wins")
            << QStringList{"9 SUCCEEDED 1 example.org:443", "12 SUCCEEDED 2 example.org:80",
                           "10 SUCCEEDED 3 example.org:443"}
            << "example.org"
            << "" << int(Pick::Stream) << "2"
            << "example.org:80";
        // A NEW stream on circuit 0 is not attached, so the choice falls back to the newest
        // circuit, which is 3.
        QTest::newRow("stream not attached falls through to newest")
            << QStringList{"3 NEW 0 example.org:443"} << "example.org"
            << "" << int(Pick::Newest) << "3"
            << "";
        // Circuit 99 is not among the circuits, so its stream is ignored.
        QTest::newRow("stream on an unusable circuit") << QStringList{"3 SUCCEEDED 99 example.org:443"} << "example.org"
                                                       << "" << int(Pick::Newest) << "3"
                                                       << "";
        // A Unicode host is compared in its ACE (xn--) form, so it matches the target Tor reports.
        QTest::newRow("internationalised host matches its punycode")
            << QStringList{"4 SUCCEEDED 2 xn--bcher-kva.example:443"} << QStringLiteral("bücher.example") << ""
            << int(Pick::Stream) << "2"
            << "xn--bcher-kva.example:443";
        QTest::newRow("other host, exit address matches") << QStringList{"3 SUCCEEDED 1 other.org:443"} << "example.org"
                                                          << "10.0.0.4" << int(Pick::ExitMatch) << "2"
                                                          << "";
        QTest::newRow("no host, no address") << QStringList() << ""
                                             << "" << int(Pick::Newest) << "3"
                                             << "";
        // Lines with fewer than four fields, including an empty one, are skipped.
        QTest::newRow("short stream lines are skipped") << QStringList{"3 SUCCEEDED 1", ""} << "example.org"
                                                        << "" << int(Pick::Newest) << "3"
                                                        << "";
    }

    void choosesTheCircuit()
    {
        QFETCH(QStringList, streams);
        QFETCH(QString, host);
        QFETCH(QString, checkIp);
        QFETCH(int, pick);
        QFETCH(QString, id);
        QFETCH(QString, target);
        // 3 and 4 were created at the same time; 3 comes first in Tor's list.
        const QList<RawCircuit> circuits{
            circuit("1", "2026-01-01T00:00:01", {A, B, C}), circuit("2", "2026-01-01T00:00:02", {A, C, D}),
            circuit("3", "2026-01-01T00:00:03", {B, C, A}), circuit("4", "2026-01-01T00:00:03", {B, A, C})};
        QHash<QString, TorControl::Hop> relays;
        relays.insert(D, {D, "d", "10.0.0.4", ""});
        relays.insert(C, {C, "c", "10.0.0.3", ""});
        const CircuitQuery::Choice choice = CircuitQuery::choose(circuits, streams, relays, host, checkIp);
        QCOMPARE(int(choice.pick), pick);
        // choice.index indexes circuits, so comparing the id checks the index as well.
        QCOMPARE(circuits.at(choice.index).id, id);
        QCOMPARE(choice.target, target);
    }

    void readsRelaysAndCountries()
    {
        TorControl::Hop hop;
        // The nickname is the second field of the "r " line and the address the seventh. The
        // doubled blank after "r" does not shift fields, and the later short "r other" line does
        // not replace them.
        CircuitQuery::readRelay({"s Running", "r  relay1 AAAA BBBB 2026-12-13 00:00:00 1.2.3.4 9001 0", "r other"},
                                &hop);
        QCOMPARE(hop.nickname, QStringLiteral("relay1"));
        QCOMPARE(hop.address, QStringLiteral("1.2.3.4"));
        TorControl::Hop noAddress;
        // An address field that is not an IPv4 address leaves address empty while the nickname is
        // still read.
        CircuitQuery::readRelay({"r nick id digest 2026-12-13 00:00:00 not.an.ip 9001 0"}, &noAddress);
        QCOMPARE(noAddress.nickname, QStringLiteral("nick"));
        QVERIFY(noAddress.address.isEmpty());

        QCOMPARE(CircuitQuery::countryOf({" de "}), QStringLiteral("DE"));
        QCOMPARE(CircuitQuery::countryOf({"??"}), QString());
        QCOMPARE(CircuitQuery::countryOf({""}), QString());
        QCOMPARE(CircuitQuery::countryOf({"USA"}), QString());
        QCOMPARE(CircuitQuery::countryOf({}), QString());
    }

    // Only these two kinds of value from Tor are ever sent back to it.
    void checksValuesSentBackAsWholeStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fingerprint");
        QTest::addColumn<bool>("ipv4");
        QTest::newRow("fingerprint") << A << true << false;
        QTest::newRow("address") << "1.2.3.4" << false << true;
        // The whole string must match. A trailing line feed or CR LF, a second command after the
        // address, or a leading line feed fails both checks.
        QTest::newRow("fingerprint, line feed") << A + "\n" << false << false;
        QTest::newRow("address, line feed") << "1.2.3.4\n" << false << false;
        QTest::newRow("address, second command") << "1.2.3.4\r\nSETCONF x" << false << false;
        QTest::newRow("fingerprint, CR LF") << A + "\r\n" << false << false;
        // Fingerprints must be upper-case hex, as Tor writes them.
        QTest::newRow("lower-case fingerprint") << A.toLower() << false << false;
        QTest::newRow("line feed first") << "\n1.2.3.4" << false << false;
        // Only ASCII digits count, so a digit from another script fails isIPv4.
        QTest::newRow("other digits") << QString::fromUtf8("١.2.3.4") << false << false;
    }

    void checksValuesSentBackAsWholeStrings()
    {
        QFETCH(QString, text);
        QFETCH(bool, fingerprint);
        QFETCH(bool, ipv4);
        QCOMPARE(CircuitQuery::isFingerprint(text), fingerprint);
        QCOMPARE(CircuitQuery::isIPv4(text), ipv4);
    }
};

// Runs with a QCoreApplication only, since these tests need no GUI.
QTEST_GUILESS_MAIN(TestCircuitQuery)
#include "test_circuitquery.moc"
