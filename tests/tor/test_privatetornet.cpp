#include "tests/support/testenv.h"
#include "tests/support/testhttpserver.h"
#include "tests/support/torfixture.h"
#include "tor/torcontrol.h"
#include "tor/tordiagnostics.h"
#include "tor/torexitprobe.h"
#include "tor/torintegrity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using TorControl::Circuit;
using TorControl::Pick;

namespace {

// Waits in 20 ms steps for up to 10 s, and returns a default-constructed Circuit if no callback
// came.
Circuit query(const QString& host)
{
    QObject context;
    std::optional<Circuit> result;
    // An empty host asks for the newest built circuit (Pick::Newest in readsARealCircuit); a host
    // asks for the circuit of a stream to it (Pick::Stream in findsTheStreamOfAConnection).
    TorControl::queryCircuit(&context, host, QString(), [&result](const Circuit& c) { result = c; });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 10000)
        QTest::qWait(20);
    return result.value_or(Circuit());
}

// Runs one exit probe through the given SOCKS port; nullopt when no result came.
std::optional<TorExitInfo> probe(quint16 port, bool destroyAtOnce = false)
{
    QObject parent;
    // The manager is parented to a local object, so it is destroyed when probe returns unless
    // destroyAtOnce deleted it first.
    QNetworkAccessManager* manager = makeTorNetwork(&parent, port);
    std::optional<TorExitInfo> result;
    int calls = 0;
    probeTorExit(manager, [&](const TorExitInfo& info) {
        result = info;
        ++calls;
    });
    // Deleting the manager straight after the probe starts stands for a window closing; the wait
    // is then cut to 3 s because no callback is expected.
    if (destroyAtOnce) delete manager;
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < (destroyAtOnce ? 3000 : 40000))
        QTest::qWait(20);
    QTest::qWait(200); // a second call would show here
    if (calls > 1) qWarning("the probe called back %d times", calls);
    // A second callback counts as no result, so the caller's QVERIFY(info) fails as well as
    // logging the warning.
    return calls > 1 ? std::nullopt : result;
}

} // namespace

// Real circuits offline: a private Tor network on loopback, started once for
// all cases, with the bundle's tor as the client the browser talks to.
class TestPrivateTorNet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_net;
    // Path of privatetornet.sh, which takes start, stop and logs as its first argument.
    QString m_script;
    // Set before the start script runs, so cleanupTestCase stops the network even when starting
    // failed partway.
    bool m_started = false;

    // Script output goes straight to the test's own output; each run may take up to 60 s and must
    // exit with 0. A failing QVERIFY here returns from this helper only, though the failure is
    // still recorded.
    void runScript(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start("bash", QStringList{m_script} + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
        if (QStandardPaths::findExecutable("tor-gencert").isEmpty()) QSKIP("tor-gencert is not installed");
        m_script = TestEnv::sourceDir() + "/tests/tor/privatetornet.sh";
        // Starting from an empty data folder keeps state from earlier runs out of the network.
        const QString data = TorIntegrity::dataDir();
        QDir(data).removeRecursively();
        QVERIFY(QDir().mkpath(data));
        m_started = true;
        runScript({"start", m_net.path(), TorFixture::builtBundle(), data, TorControl::socketPath(),
                   TorControl::cookiePath(), QString::number(QCoreApplication::applicationPid())});

        // Bootstrapping takes some 20 to 30 s; wait for the first usable circuit.
        QElapsedTimer timer;
        timer.start();
        Circuit c;
        // Polls every 2 s for up to 180 s.
        while (timer.elapsed() < 180000) {
            c = query(QString());
            if (c.known) break;
            QTest::qWait(2000);
        }
        if (!c.known) runScript({"logs", m_net.path()}); // what each tor last said
        QVERIFY2(c.known, qPrintable(c.error));
        // Elapsed time is reported in whole seconds.
        qInfo("first circuit after %lld s", timer.elapsed() / 1000);
    }

    void cleanupTestCase()
    {
        if (m_started) runScript({"stop", m_net.path()});
    }

    void readsARealCircuit()
    {
        const Circuit c = query(QString());
        QVERIFY2(c.known, qPrintable(c.error));
        // With no host given, the newest built circuit is picked.
        QCOMPARE(c.pick, Pick::Newest);
        QVERIFY(c.hops.size() >= 3);
        // The tor that reported the circuit must be the bundle's own binary, checked through its
        // pid.
        QVERIFY(TorIntegrity::runningBinaryMatches(c.torPid));
        // The private network's relays are named auth1 to auth3 and relay1 to relay4.
        static const QRegularExpression nick("^(auth[1-3]|relay[1-4])$");
        for (const TorControl::Hop& hop : c.hops) {
            QVERIFY2(nick.match(hop.nickname).hasMatch(), qPrintable(hop.nickname));
            QCOMPARE(hop.address, QStringLiteral("127.0.0.1"));
            QVERIFY(hop.country.isEmpty()); // GeoIP answers "??" for loopback
        }
        for (const QList<TorControl::Hop>& leg : c.legs)
            QCOMPARE(leg.last().fingerprint, c.hops.last().fingerprint); // conflux legs share the exit
    }

    void findsTheStreamOfAConnection()
    {
        // A local server is the stream's target, reached through tor's SOCKS port 9250.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", 9250));
        bool connected = false;
        // Up to six tries of 20 s each; abort resets the socket between tries because a new
        // circuit may not be ready yet.
        for (int attempt = 0; attempt < 6 && !connected; ++attempt) {
            client.abort();
            client.connectToHost("127.0.0.1", server.serverPort());
            connected = client.waitForConnected(20000);
        }
        QVERIFY2(connected, qPrintable(client.errorString()));
        QVERIFY(server.waitForNewConnection(5000));

        // Asking by host finds the stream to the server, whose target carries the server's port.
        const Circuit c = query("127.0.0.1");
        QVERIFY2(c.known, qPrintable(c.error));
        QCOMPARE(c.pick, Pick::Stream);
        QCOMPARE(c.target, QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
        QVERIFY(c.hops.size() >= 3);
    }

    void probesTheExitThroughTor_data()
    {
        QTest::addColumn<QByteArray>("checkBody");
        // A zero status is still served, as 404, so a request the probe should not make gets an
        // answer, and the request count catches it.
        QTest::addColumn<int>("onionooStatus"); // 0: no details request expected
        QTest::addColumn<QByteArray>("onionooBody");
        QTest::addColumn<bool>("isTor");
        QTest::addColumn<QString>("ip");
        // The details column compares nickname, country and AS name joined by "|", so "||" means
        // all three are empty.
        QTest::addColumn<QString>("details"); // nickname|country|asName

        const QByteArray tor = R"({"IsTor":true,"IP":"127.0.0.1"})";
        const QByteArray relay =
            R"({"relays":[{"nickname":"relay2","country_name":"Iceland","as_name":"Example AS"},{"nickname":"x"}]})";
        // Only the first relay in the answer is used; the second entry, "x", must be ignored.
        QTest::newRow("Tor exit with details") << tor << 200 << relay << true << "127.0.0.1"
                                               << "relay2|Iceland|Example AS";
        QTest::newRow("no matching relay") << tor << 200 << QByteArray(R"({"relays":[]})") << true << "127.0.0.1"
                                           << "||";
        // A failed details lookup still gives an answered Tor exit, only with empty details.
        QTest::newRow("details fail") << tor << 500 << QByteArray("oops") << true << "127.0.0.1"
                                      << "||";
        QTest::newRow("not a Tor exit") << QByteArray(R"({"IsTor":false,"IP":"192.0.2.7"})") << 0 << QByteArray()
                                        << false << "192.0.2.7"
                                        << "||";
        // A body that is not JSON still counts as answered with no error, but reads as not Tor
        // with an empty IP.
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << 0 << QByteArray() << false << ""
                                  << "||";
    }

    // The exit-check service and Onionoo stand in on 127.0.0.1, reached
    // through the private network's exits as the real ones are through Tor.
    void probesTheExitThroughTor()
    {
        QFETCH(QByteArray, checkBody);
        QFETCH(int, onionooStatus);
        QFETCH(QByteArray, onionooBody);
        QFETCH(bool, isTor);
        QFETCH(QString, ip);
        QFETCH(QString, details);

        TestHttpServer services;
        QVERIFY(services.listen());
        TestHttpServer::Response check;
        check.contentType = "application/json";
        check.body = checkBody;
        services.route("127.0.0.1", "/check/api/ip", check);
        TestHttpServer::Response onionoo;
        onionoo.status = onionooStatus ? onionooStatus : 404;
        onionoo.contentType = "application/json";
        onionoo.body = onionooBody;
        services.route("127.0.0.1", "/onionoo/details", onionoo);
        const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(services.port());
        // Points the probe at the local server; the override is cleared before the assertions so a
        // failing row does not leave it set for later rows.
        TorExitProbe::setServiceRootsForTests(QUrl(root + "check/"), QUrl(root + "onionoo/"));

        // The probe's time stamp must not be earlier than this.
        const QDateTime before = QDateTime::currentDateTime();
        const std::optional<TorExitInfo> info = probe(9250);
        TorExitProbe::setServiceRootsForTests({}, {});
        QVERIFY(info);
        QVERIFY2(info->answered, qPrintable(info->error));
        QCOMPARE(info->isTor, isTor);
        QCOMPARE(info->ip, ip);
        QCOMPARE(QStringList({info->nickname, info->country, info->asName}).join('|'), details);
        QVERIFY(info->error.isEmpty());
        QVERIFY(info->at >= before);

        const QList<TestHttpServer::Request> requests = services.requests();
        // Onionoo is asked only after a Tor exit answer, so those rows make two requests and the
        // others one.
        QCOMPARE(requests.size(), onionooStatus ? 2 : 1);
        QCOMPARE(requests.first().path, QByteArray("/check/api/ip"));
        QCOMPARE(requests.first().headers.value("user-agent"), QByteArray("Mozilla/5.0"));
        // The details query searches by the exit's IP and asks for the three fields and a single
        // relay.
        if (onionooStatus)
            QCOMPARE(requests.last().path,
                     QByteArray("/onionoo/details?search=127.0.0.1&type=relay&fields=nickname,country_name,as_name"
                                "&limit=1"));
    }

    void probeEndsWithoutTorOrManager()
    {
        // Nothing listens: the SOCKS connection is refused.
        const std::optional<TorExitInfo> refused = probe(TestEnv::reserveFreePort());
        QVERIFY(refused);
        QVERIFY(!refused->answered);
        QVERIFY(!refused->error.isEmpty());
        QVERIFY(refused->ip.isEmpty() && !refused->isTor);
        QVERIFY(refused->at.isValid());

        // A manager destroyed before the answer (a closing window) calls nobody.
        QVERIFY(!probe(9250, true));
    }

    // The printout is a header line, then one line per hop with role, 40-hex-digit fingerprint,
    // nickname, loopback address and "?" for country; the first three hops are checked.
    void torCircuitPrintsIt()
    {
        QProcess browser;
        browser.start(TestEnv::browserExecutable(), {"--tor-circuit"});
        QVERIFY(browser.waitForFinished(30000));
        const QStringList lines = QString::fromLocal8Bit(browser.readAllStandardOutput()).split('\n');
        QCOMPARE(browser.exitCode(), 0);
        static const QRegularExpression head("^verified tor pid \\d+, circuit \\d+ \\(newest built circuit\\)$");
        static const QRegularExpression hop("^  (guard |middle|exit  )  [0-9A-F]{40}  (auth[1-3]|relay[1-4])  "
                                            "127\\.0\\.0\\.1  \\?$");
        QVERIFY2(head.match(lines.value(0)).hasMatch(), qPrintable(lines.value(0)));
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(hop.match(lines.value(i)).hasMatch(), qPrintable(lines.value(i)));
    }
};

QTEST_GUILESS_MAIN(TestPrivateTorNet)
#include "test_privatetornet.moc"
