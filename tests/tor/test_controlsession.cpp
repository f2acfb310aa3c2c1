/*
 * Drives TorControl::queryCircuit against TorFixture::FakeControl, a scripted fake of Tor's
 * control socket, and checks the Circuit that the callback receives. Each test builds a list of
 * JSON steps with step(), joins them with script(), starts the fake on TorControl::socketPath(),
 * then calls query(). query() spins the event loop until delivery and counts how often the
 * callback ran. The scripts pin the order in which the session must send its commands:
 * AUTHENTICATE, circuit-status, stream-status, ns/id per relay, then ip-to-country per known
 * address. init() writes a valid 32-byte cookie before each test, so authentication fails only
 * where a case rewrites it.
 */
#include "tests/support/freedmemory.h"
#include "tests/support/testenv.h"
#include "tests/support/torfixture.h"
#include "tor/torcontrol.h"
#include "tor/tordiagnostics.h"
#include "tor/torintegrity.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using TorControl::Circuit;
using TorControl::Failure;
using TorControl::Pick;

namespace {

// Each fingerprint is 40 copies of one letter, so hopNames() can tell relays apart by first
// character: G is "A", M "B", E "C", M2 "D", E2 "E".
const QString G(40, QLatin1Char('A')), M(40, QLatin1Char('B')), E(40, QLatin1Char('C')), M2(40, QLatin1Char('D')),
    E2(40, QLatin1Char('E'));

// The count is appended as a third element only when it is nonzero, so step("send", x) and
// step("send", x, 0) give the same two-element array.
QJsonArray step(const QString& kind, const QString& text, int n = 0)
{
    QJsonArray a{kind, text};
    if (n) a.append(n);
    return a;
}

// Compact JSON is the byte form that FakeControl::start() takes as its script.
QByteArray script(const QList<QJsonArray>& steps)
{
    QJsonArray all;
    for (const QJsonArray& s : steps)
        all.append(s);
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

// Builds a multi-line GETINFO reply: a 250+ header, the body, a "." line, then 250 OK. Its "r"
// line carries the nickname and the address, and the session fills a hop's nickname and address
// from it.
QString ns(const QString& fp, const QString& nick, const QString& ip)
{
    return QStringLiteral(
               "250+ns/id/%1=\nr %2 qqqq rrrr 2026-12-13 00:00:00 %3 9001 0\ns Fast Running Valid\n.\n250 OK\n")
        .arg(fp, nick, ip);
}

// Two built circuits for web traffic (7 older, 8 newer) plus lines that must be passed over.
QString circuitStatus()
{
    // Circuit 9 is the newest BUILT line but carries IS_INTERNAL, and 10 is only EXTENDED, so
    // neither may be chosen. With both skipped, 8 is newer than 7 and wins a newest pick; 7's
    // NEED_CAPACITY flag does not exclude it.
    return QStringLiteral("250+circuit-status=\n"
                          "7 BUILT $%1~guard,$%2~middle,$%3~exit BUILD_FLAGS=NEED_CAPACITY PURPOSE=GENERAL "
                          "TIME_CREATED=2026-12-13T01:00:00.000000\n"
                          "8 BUILT $%1~guard,$%4~m2,$%5~exit2 PURPOSE=GENERAL TIME_CREATED=2026-12-13T01:00:05.000000\n"
                          "9 BUILT $%1~guard,$%2~middle,$%3~exit BUILD_FLAGS=IS_INTERNAL PURPOSE=GENERAL "
                          "TIME_CREATED=2026-12-13T02:00:00.000000\n"
                          "10 EXTENDED $%1~guard PURPOSE=GENERAL TIME_CREATED=2026-12-13T02:00:00.000000\n"
                          ".\n250 OK\n")
        .arg(G, M, E, M2, E2);
}

// The whole conversation of a query that reads circuits 7 and 8.
QList<QJsonArray> fullConversation(const QString& streams)
{
    // Expect steps match by prefix, as "AUTHENTICATE " shows, and they pin the order:
    // authenticate, circuit-status, stream-status, then ns/id for G, M, E, M2 and E2. That is the
    // order in which each relay first appears in circuits 7 and 8, with G asked only once. The 650
    // event ahead of the circuit-status reply must not be taken as the reply, and the 552 for E
    // leaves that hop with no address. The raw write answers M2 and E2 before E2 is requested, so
    // the session must keep the second reply buffered and read CRLF like LF. Callers append any
    // ip-to-country steps.
    return {
        step("expect", "AUTHENTICATE "), step("send", "250 OK\n"), step("expect", "GETINFO circuit-status"),
        step("send", "650 CIRC 11 LAUNCHED PURPOSE=GENERAL\n"), step("chunks", circuitStatus(), 7),
        step("expect", "GETINFO stream-status"), step("send", streams), step("expect", "GETINFO ns/id/" + G),
        step("send", ns(G, "guard", "10.0.0.1")), step("expect", "GETINFO ns/id/" + M),
        step("send", ns(M, "middle", "10.0.0.2")), step("expect", "GETINFO ns/id/" + E),
        step("send", "552 Unrecognized key\n"), step("expect", "GETINFO ns/id/" + M2),
        // Two replies in one write.
        step("raw", ns(M2, "m2", "10.0.0.4").replace("\n", "\r\n") + ns(E2, "exit2", "10.0.0.5").replace("\n", "\r\n")),
        step("expect", "GETINFO ns/id/" + E2)};
}

// Filled by query()'s callback. calls counts deliveries so tests can demand exactly one, and
// circuit holds the last one delivered.
struct Outcome
{
    bool delivered = false;
    int calls = 0;
    Circuit circuit;
};

// The stack QObject is the session's context and lives through the whole wait. Polling every 10 ms
// stops at delivery or after waitMs, and the extra 20 ms lets a duplicate delivery push calls
// above 1. On timeout it returns with delivered false, which callers check. Returning destroys the
// context, and contextGoneMeansNoDeliveryAndTheSessionEnds shows that this ends the session
// without a callback.
Outcome query(const QString& host, const QString& checkIp, int waitMs = 5000)
{
    QObject context;
    Outcome outcome;
    TorControl::queryCircuit(&context, host, checkIp, [&outcome](const Circuit& c) {
        outcome.delivered = true;
        ++outcome.calls;
        outcome.circuit = c;
    });
    QElapsedTimer timer;
    timer.start();
    while (!outcome.delivered && timer.elapsed() < waitMs)
        QTest::qWait(10);
    QTest::qWait(20); // a second delivery would show here
    return outcome;
}

// Every byte is 0x5a, so the expected AUTHENTICATE argument is predictable: 32 bytes give 64 hex
// characters. A failing QVERIFY here returns only from this helper, not from the calling test.
void writeCookie(int size)
{
    QFile cookie(TorControl::cookiePath());
    QVERIFY(cookie.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cookie.write(QByteArray(size, '\x5a'));
}

QStringList hopNames(const QList<TorControl::Hop>& hops)
{
    QStringList out;
    for (const TorControl::Hop& h : hops)
        out << h.fingerprint.left(1) + ":" + h.nickname + "@" + h.address + "/" + h.country;
    return out;
}

} // namespace

class TestControlSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Without a built bundle no case can run, so the whole class is skipped instead of
        // failing.
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
    }

    // Runs before each test and restores a 32-byte cookie, the size the session accepts;
    // scriptedFailures overwrites it per row.
    void init() { writeCookie(32); }

    // Stream 12 sits on circuit 7 with target "Site.TEST:443", so a case-blind match on the host
    // picks 7 over the newer 8, and target keeps the stream's own spelling. Stream 13 has circuit
    // 0 and a lower-case target, and the expected target shows it is passed over.
    void readsTheCircuitOfTheTabsStream()
    {
        TorFixture::FakeControl fake;
        QList<QJsonArray> steps = fullConversation("250-stream-status=12 SUCCEEDED 7 Site.TEST:443\n"
                                                   "250-stream-status=13 SUCCEEDED 0 site.test:443\n"
                                                   "250 OK\n");
        steps << step("expect", "GETINFO ip-to-country/10.0.0.1")
              << step("send", "250-ip-to-country/10.0.0.1=de\n250 OK\n")
              << step("expect", "GETINFO ip-to-country/10.0.0.2")
              << step("send", "250-ip-to-country/10.0.0.2=??\n250 OK\n");
        QVERIFY(fake.start(TorControl::socketPath(), script(steps)));
        const Outcome out = query("site.test", QString());
        QVERIFY(out.delivered);
        QCOMPARE(out.calls, 1);
        QVERIFY2(out.circuit.known, qPrintable(out.circuit.error));
        QCOMPARE(out.circuit.pick, Pick::Stream);
        QCOMPARE(out.circuit.id, QStringLiteral("7"));
        QCOMPARE(out.circuit.target, QStringLiteral("Site.TEST:443"));
        QCOMPARE(out.circuit.torPid, fake.pid());
        QVERIFY(out.circuit.at.isValid());
        // E's lookup failed: its path name stands in and address and country stay empty.
        QCOMPARE(hopNames(out.circuit.hops), QStringList({"A:guard@10.0.0.1/DE", "B:middle@10.0.0.2/", "C:exit@/"}));
        QVERIFY(out.circuit.legs.isEmpty());
        // The first recorded command carries the cookie as lowercase hex from QByteArray::toHex.
        QCOMPARE(fake.received().first(), "AUTHENTICATE " + QByteArray(32, '\x5a').toHex());
    }

    // Each row gives the script, the cookie size to write, the expected Failure as an int, the
    // error text and the lines the fake records, where "closed" marks the session hanging up.
    void scriptedFailures_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<int>("cookieSize");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("received");

        // A 31- or 33-byte cookie fails before any command: the fake records only "closed", so the
        // session connects and hangs up without sending AUTHENTICATE.
        QTest::newRow("cookie of 31 bytes") << script({step("expect", "AUTHENTICATE")}) << 31 << int(Failure::Auth)
                                            << "control cookie missing or malformed" << QStringList{"closed"};
        QTest::newRow("cookie of 33 bytes") << script({step("expect", "AUTHENTICATE")}) << 33 << int(Failure::Auth)
                                            << "control cookie missing or malformed" << QStringList{"closed"};
        QTest::newRow("cookie refused") << script({step("expect", "AUTHENTICATE"),
                                                   step("send", "515 Authentication failed: Wrong length\n")})
                                        << 32 << int(Failure::Auth) << "Tor refused the control cookie"
                                        << QStringList{"AUTHENTICATE", "closed"};
        // A refused GETINFO is reported as Failure::Other, with Tor's status code in the message.
        QTest::newRow("circuit-status refused")
            << script({step("expect", "AUTHENTICATE"), step("send", "250 OK\n"),
                       step("expect", "GETINFO circuit-status"), step("send", "552 Unrecognized key\n")})
            << 32 << int(Failure::Other) << "GETINFO circuit-status failed (552)"
            << QStringList{"AUTHENTICATE", "GETINFO circuit-status", "closed"};
        // Each circuit here lacks something the web-traffic pick needs. 1 is a ONEHOP_TUNNEL, 2
        // has purpose HS_CLIENT_REND, 3 has two hops and 4 has no PURPOSE. Stream-status is still
        // asked, and its 552 does not turn NoCircuit into Other.
        QTest::newRow("no circuit for web traffic")
            << script({step("expect", "AUTHENTICATE"), step("send", "250 OK\n"),
                       step("expect", "GETINFO circuit-status"),
                       step("send", QStringLiteral("250+circuit-status=\n"
                                                   "1 BUILT $%1,$%2,$%3 BUILD_FLAGS=ONEHOP_TUNNEL PURPOSE=GENERAL\n"
                                                   "2 BUILT $%1,$%2,$%3 PURPOSE=HS_CLIENT_REND\n"
                                                   "3 BUILT $%1,$%2 PURPOSE=GENERAL\n"
                                                   "4 BUILT $%1,$%2,$%3\n.\n250 OK\n")
                                        .arg(G, M, E)),
                       step("expect", "GETINFO stream-status"), step("send", "552 Unrecognized key\n")})
            << 32 << int(Failure::NoCircuit) << "Tor has no built circuit for web traffic yet"
            << QStringList{"AUTHENTICATE", "GETINFO circuit-status", "GETINFO stream-status", "closed"};
        // Closing right after the circuit-status request surfaces QLocalSocket's own error text,
        // and the fake records "closed by server" for a close it made itself.
        QTest::newRow("connection lost after authentication")
            << script({step("expect", "AUTHENTICATE"), step("send", "250 OK\n"),
                       step("expect", "GETINFO circuit-status"), step("close", "")})
            << 32 << int(Failure::Other) << "QLocalSocket: Remote closed"
            << QStringList{"AUTHENTICATE", "GETINFO circuit-status", "closed by server"};
        // A two-character line cannot hold a three-digit status code, so the session reports it as
        // unexpected and hangs up.
        QTest::newRow("reply line too short")
            << script({step("expect", "AUTHENTICATE"), step("send", "25\n")}) << 32 << int(Failure::Other)
            << "unexpected control reply" << QStringList{"AUTHENTICATE", "closed"};
    }

    void scriptedFailures()
    {
        QFETCH(QByteArray, steps);
        QFETCH(int, cookieSize);
        QFETCH(int, failure);
        QFETCH(QString, error);
        QFETCH(QStringList, received);
        writeCookie(cookieSize);
        TorFixture::FakeControl fake;
        QVERIFY(fake.start(TorControl::socketPath(), steps));
        const Outcome out = query("site.test", QString());
        QVERIFY(out.delivered);
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.circuit.known);
        QCOMPARE(int(out.circuit.failure), failure);
        QCOMPARE(out.circuit.error, error);
        // QTRY_COMPARE waits because the fake may record the hang-up after the callback has
        // already fired.
        QTRY_COMPARE(fake.received().size(), received.size());
        QStringList got = fake.received();
        // The hex after AUTHENTICATE depends on the cookie, so those lines are cut to the bare
        // command before comparing.
        for (QString& line : got)
            if (line.startsWith("AUTHENTICATE ")) line = "AUTHENTICATE";
        QCOMPARE(got, received);
    }

    // No stream exists, so the host never decides. With checkIp equal to E2's address, circuit 8
    // wins as ExitMatch. With no check address, or one that no exit has, the pick falls back to
    // Newest, which is also 8, so only the pick value tells the rows apart.
    void picksByExitAddressThenNewest_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("checkIp");
        QTest::addColumn<int>("pick");
        QTest::addColumn<QString>("id");
        QTest::newRow("exit matches the check") << "other.test"
                                                << "10.0.0.5" << int(Pick::ExitMatch) << "8";
        QTest::newRow("newest") << QString() << QString() << int(Pick::Newest) << "8";
        QTest::newRow("unknown check address") << QString() << "10.9.9.9" << int(Pick::Newest) << "8";
    }

    void picksByExitAddressThenNewest()
    {
        QFETCH(QString, host);
        QFETCH(QString, checkIp);
        QFETCH(int, pick);
        QFETCH(QString, id);
        QList<QJsonArray> steps = fullConversation("250 OK\n"); // no streams at all
        // The three lookups are for circuit 8's guard, m2 and exit2 in hop order; the 551 for m2
        // must not fail the query.
        steps << step("expect", "GETINFO ip-to-country/") << step("send", "250-ip-to-country/10.0.0.1=SE\n250 OK\n")
              << step("expect", "GETINFO ip-to-country/") << step("send", "551 no such\n")
              << step("expect", "GETINFO ip-to-country/") << step("send", "250-ip-to-country/10.0.0.5=USA\n250 OK\n");
        TorFixture::FakeControl fake;
        QVERIFY(fake.start(TorControl::socketPath(), script(steps)));
        const Outcome out = query(host, checkIp);
        QVERIFY2(out.circuit.known, qPrintable(out.circuit.error));
        QCOMPARE(int(out.circuit.pick), pick);
        QCOMPARE(out.circuit.id, id);
        QVERIFY(out.circuit.target.isEmpty());
        QCOMPARE(out.circuit.hops.size(), 3);
        QCOMPARE(out.circuit.hops.last().address, QStringLiteral("10.0.0.5"));
    }

    // Circuits 20 and 21 share CONFLUX_ID CF. 21 is the newest, so it becomes the main circuit
    // with 20 as its single leg. 22 is GENERAL and is no leg, though it is newer than 20. Every ns
    // lookup fails, so hops keep their path nicknames and print "?" for address and country.
    void confluxLegsAndReportText()
    {
        const QString status =
            QStringLiteral(
                "250+circuit-status=\n"
                "20 BUILT $%1~g,$%2~m,$%3~x PURPOSE=CONFLUX_LINKED CONFLUX_ID=CF TIME_CREATED=2026-01-01T00:00:01\n"
                "21 BUILT $%4~g2,$%5~m2,$%3~x PURPOSE=CONFLUX_LINKED CONFLUX_ID=CF TIME_CREATED=2026-01-01T00:00:03\n"
                "22 BUILT $%1~g,$%5~m2,$%3~x PURPOSE=GENERAL TIME_CREATED=2026-01-01T00:00:02\n"
                ".\n250 OK\n")
                .arg(G, M, E, M2, E2);
        QList<QJsonArray> steps{step("expect", "AUTHENTICATE"),           step("send", "250 OK\n"),
                                step("expect", "GETINFO circuit-status"), step("send", status),
                                step("expect", "GETINFO stream-status"),  step("send", "250 OK\n")};
        // The ns lookups follow first-seen order: G, M and E from 20, then M2 and E2 from 21. E is
        // asked only once, and 22 adds no new relay.
        for (const QString& fp : {G, M, E, M2, E2})
            steps << step("expect", "GETINFO ns/id/" + fp) << step("send", "552 Unrecognized key\n");
        TorFixture::FakeControl fake;
        QVERIFY(fake.start(TorControl::socketPath(), script(steps)));
        const Outcome out = query(QString(), QString());
        QVERIFY2(out.circuit.known, qPrintable(out.circuit.error));
        QCOMPARE(out.circuit.id, QStringLiteral("21"));
        QCOMPARE(out.circuit.legs.size(), 1);
        QCOMPARE(hopNames(out.circuit.legs.first()), QStringList({"A:g@/", "B:m@/", "C:x@/"}));
        // The report has a header with the pid, the circuit id and the pick reason, then one line
        // per hop with fingerprint, nickname, address and country, then the leg's hops indented
        // under "conflux leg:". The arguments map %2 to %6 onto M2, E2, E, G and M.
        QCOMPARE(TorDiagnostics::circuitText(out.circuit),
                 QStringLiteral("verified tor pid %1, circuit 21 (newest built circuit)\n"
                                "  guard   %2  g2  ?  ?\n"
                                "  middle  %3  m2  ?  ?\n"
                                "  exit    %4  x  ?  ?\n"
                                "  conflux leg:\n"
                                "    guard   %5  g  ?  ?\n"
                                "    middle  %6  m  ?  ?\n"
                                "    exit    %4  x  ?  ?\n")
                     .arg(QString::number(fake.pid()), M2, E2, E, G, M));
    }

    // The cookie and its hex text are wiped before any of their memory goes
    // back to the heap, the socket's own buffers included.
    void cookieLeavesNoUnwipedCopy()
    {
        // Bytes 0x10 to 0x2f differ from init's repeated value, so the watched hex is a distinct
        // 64-character text. The expect step pins that exact text, which proves the session read
        // this file.
        QByteArray cookie(32, '\0');
        for (int i = 0; i < cookie.size(); ++i)
            cookie[i] = char(0x10 + i);
        QFile file(TorControl::cookiePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cookie);
        file.close();
        const QByteArray hex = cookie.toHex();
        TorFixture::FakeControl fake;
        QVERIFY(fake.start(TorControl::socketPath(), script({step("expect", "AUTHENTICATE " + QString::fromLatin1(hex)),
                                                             step("send", "515 Authentication failed\n")})));
        // The watch spans just the query, from connecting through delivery.
        FreedMemory::watch(hex);
        const Outcome out = query("site.test", QString());
        const int hits = FreedMemory::stop();
        QVERIFY(out.delivered);
        QCOMPARE(out.circuit.error, QStringLiteral("Tor refused the control cookie"));
        QCOMPARE(hits, 0);
    }

    void silentTorRunsOutOfTime()
    {
        TorFixture::FakeControl fake;
        // After AUTHENTICATE the fake never answers, so only the session's own deadline can end
        // the query.
        QVERIFY(fake.start(TorControl::socketPath(), script({step("expect", "AUTHENTICATE"), step("hang", "")})));
        QElapsedTimer timer;
        timer.start();
        // 12000 ms leaves room past the deadline, and the 7900 ms floor shows the session did not
        // give up early.
        const Outcome out = query("site.test", QString(), 12000);
        QVERIFY(out.delivered);
        QVERIFY2(timer.elapsed() >= 7900, qPrintable(out.circuit.error + " after " + QString::number(timer.elapsed())));
        QCOMPARE(out.circuit.failure, Failure::Other);
        QCOMPARE(out.circuit.error, QStringLiteral("control port did not answer in time"));
    }

    // Deleting the context while the session waits on a silent fake must close the connection,
    // which shows as the second recorded line, and must suppress the callback. The 50 ms wait
    // gives a late delivery time to show.
    void contextGoneMeansNoDeliveryAndTheSessionEnds()
    {
        TorFixture::FakeControl fake;
        QVERIFY(fake.start(TorControl::socketPath(), script({step("expect", "AUTHENTICATE"), step("hang", "")})));
        bool called = false;
        auto* context = new QObject;
        TorControl::queryCircuit(context, "site.test", QString(), [&called](const Circuit&) { called = true; });
        QTRY_COMPARE(fake.received().size(), 1); // authenticating
        delete context;
        QTRY_COMPARE(fake.received().size(), 2); // the session closed its connection
        QCOMPARE(fake.received().last(), QStringLiteral("closed"));
        QTest::qWait(50);
        QVERIFY(!called);

        // A null context makes queryCircuit do nothing: no callback within 200 ms and no new
        // connection at the fake.
        TorControl::queryCircuit(nullptr, "site.test", QString(), [&called](const Circuit&) { called = true; });
        QTest::qWait(200);
        QVERIFY(!called);
        QCOMPARE(fake.received().size(), 2); // never connected
    }

    // Four socket states in turn: a missing path, a regular file, a socket file with no listener,
    // and a listener in this test process. The path is removed between them because both bind()
    // and QLocalServer::listen() fail on an existing file.
    void socketChecksBeforeTalking()
    {
        const QString path = TorControl::socketPath();
        QFile::remove(path);
        Outcome out = query("site.test", QString());
        QCOMPARE(out.circuit.failure, Failure::NoSocket);
        QCOMPARE(out.circuit.error, "no control socket at " + path);

        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        out = query("site.test", QString());
        QCOMPARE(out.circuit.failure, Failure::NotVerified);
        QCOMPARE(out.circuit.error, path + " is not a socket owned by this user");
        QFile::remove(path);

        // A socket file nobody listens on any more.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // qstrncpy keeps the path within sun_path and always NUL-terminates it.
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
        // bind() without listen() and then close() leaves a socket file that no one accepts on, so
        // the session gets a connection error, not a missing file. That error text comes from the
        // system and is only checked to be nonempty.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        out = query("site.test", QString());
        QCOMPARE(out.circuit.failure, Failure::NoSocket);
        QVERIFY(!out.circuit.error.isEmpty());
        QFile::remove(path);

        // A listener that is not the verified tor.
        QLocalServer server;
        QVERIFY(server.listen(path));
        out = query("site.test", QString());
        QCOMPARE(out.circuit.failure, Failure::NotVerified);
        // The session names the socket owner's pid, here this test process, since QLocalServer
        // listens inside it.
        QCOMPARE(out.circuit.error, QStringLiteral("control socket is held by pid %1, not the verified bundled Tor")
                                        .arg(QCoreApplication::applicationPid()));
    }

    void torCircuitPrintsTheReport()
    {
        QList<QJsonArray> steps = fullConversation("250+stream-status=\n12 SUCCEEDED 7 site.test:443\n.\n250 OK\n");
        steps << step("expect", "GETINFO ip-to-country/10.0.0.1")
              << step("send", "250-ip-to-country/10.0.0.1=de\n250 OK\n")
              << step("expect", "GETINFO ip-to-country/10.0.0.2")
              << step("send", "250-ip-to-country/10.0.0.2=??\n250 OK\n");
        // std::optional lets the fake be destroyed halfway through the test, before the second
        // run.
        std::optional<TorFixture::FakeControl> fake;
        fake.emplace();
        QVERIFY(fake->start(TorControl::socketPath(), script(steps)));
        QProcess browser;
        browser.start(TestEnv::browserExecutable(), {"--tor-circuit", "SITE.test"});
        QVERIFY(browser.waitForFinished(20000));
        QCOMPARE(QString::fromLocal8Bit(browser.readAllStandardOutput()),
                 QStringLiteral("verified tor pid %1, circuit 7 (stream to the host: site.test:443)\n"
                                "  guard   %2  guard  10.0.0.1  DE\n"
                                "  middle  %3  middle  10.0.0.2  ?\n"
                                "  exit    %4  exit  ?  ?\n")
                     .arg(QString::number(fake->pid()), G, M, E));
        QCOMPARE(browser.exitCode(), 0);

        // With nothing to talk to, one failure line and status 1.
        fake.reset();
        // The socket file is removed in case the fake left it behind, so the second run takes the
        // no-socket path.
        QFile::remove(TorControl::socketPath());
        browser.start(TestEnv::browserExecutable(), {"--tor-circuit"});
        QVERIFY(browser.waitForFinished(20000));
        QCOMPARE(QString::fromLocal8Bit(browser.readAllStandardOutput()),
                 "circuit unknown: no control socket at " + TorControl::socketPath() + "\n");
        QCOMPARE(browser.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestControlSession)
#include "test_controlsession.moc"
