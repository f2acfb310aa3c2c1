#include "tor/tordiagnostics.h"
#include "tor/torcontrol.h"
#include "tor/torintegrity.h"
#include "tests/support/testenv.h"
#include "tests/support/torfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using TorControl::Circuit;
using TorControl::Pick;

namespace {

Circuit query(const QString& host)
{
    QObject context;
    std::optional<Circuit> result;
    TorControl::queryCircuit(&context, host, QString(), [&result](const Circuit& c) { result = c; });
    QElapsedTimer timer;
    timer.start();
    while (!result && timer.elapsed() < 10000)
        QTest::qWait(20);
    return result.value_or(Circuit());
}

} // namespace

// Real circuits offline: a private Tor network on loopback, started once for
// all cases, with the bundle's tor as the client the browser talks to.
class TestPrivateTorNet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_net;
    QString m_script;
    bool m_started = false;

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
        while (timer.elapsed() < 180000) {
            c = query(QString());
            if (c.known) break;
            QTest::qWait(2000);
        }
        QVERIFY2(c.known, qPrintable(c.error));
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
        QCOMPARE(c.pick, Pick::Newest);
        QVERIFY(c.hops.size() >= 3);
        QVERIFY(TorIntegrity::runningBinaryMatches(c.torPid));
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
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", 9250));
        bool connected = false;
        for (int attempt = 0; attempt < 6 && !connected; ++attempt) {
            client.abort();
            client.connectToHost("127.0.0.1", server.serverPort());
            connected = client.waitForConnected(20000);
        }
        QVERIFY2(connected, qPrintable(client.errorString()));
        QVERIFY(server.waitForNewConnection(5000));

        const Circuit c = query("127.0.0.1");
        QVERIFY2(c.known, qPrintable(c.error));
        QCOMPARE(c.pick, Pick::Stream);
        QCOMPARE(c.target, QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
        QVERIFY(c.hops.size() >= 3);
    }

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
