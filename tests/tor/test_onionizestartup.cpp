/*
 * Tests runOnionizeStartup, the start-up path a browser run with --tor takes before any window:
 * verify the bundle, look at the SOCKS port 9250, then start tor, reuse a verified one, or refuse.
 * Each case turns on the start-up log with VESK_STARTUP_LOG and compares its notes line by line.
 * init deletes the log before every case so no notes carry over. The refusal cases also run the
 * real browser executable and read its standard error, so the in-process result and the
 * executable's message must agree. Every case is skipped when the build has no Tor bundle.
 */
#include "tests/support/stderrcapture.h"
#include "tests/support/testenv.h"
#include "tests/support/torfixture.h"
#include "tor/onionizestartup.h"
#include "tor/torintegrity.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using TorFixture::EnvGuard;
using TorFixture::ProcessStopper;
using TorIntegrity::PortState;

namespace {

// notes() reads the start-up log from this path in the system temp folder, and init removes it
// before each case.
QString logPath()
{
    return QDir::tempPath() + QStringLiteral("/vesk-startup.log");
}

// The start-up log: one note a line (a report may span several lines).
QString notes()
{
    QFile f(logPath());
    // A log that was never written reads as an empty string, which fails any comparison with
    // lines().
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString lines(const QStringList& notes)
{
    // Ends with a newline as each note ends its line, e.g. {"a", "b"} gives "a\nb\n".
    return notes.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// What the browser writes to standard error as an Onionize process, up to
// the line that starts with `until`; the refusal box then waits for a click
// that never comes, so the process is killed.
QString browserStderr(const QString& until, const QByteArray& torDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child verifies the same bundle copy the in-process check used.
    env.insert(QStringLiteral("VESK_TOR_DIR"), QString::fromLocal8Bit(torDir));
    p.setProcessEnvironment(env);
    p.start(TestEnv::browserExecutable(), {QStringLiteral("--tor")});
    QString err;
    // Up to 120 polls of 250 ms, about 30 s, ending early once `until` has appeared or the process
    // has exited.
    for (int i = 0; i < 120 && !err.contains(until); ++i) {
        p.waitForReadyRead(250);
        err += QString::fromLocal8Bit(p.readAllStandardError());
        if (p.state() == QProcess::NotRunning) break;
    }
    p.kill();
    p.waitForFinished(5000);
    return err;
}

} // namespace

class TestOnionizeStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
    }

    void init() { QFile::remove(logPath()); }

    void startsTorThenReusesIt()
    {
        // With the log on, each step of both start-ups lands in notes().
        const EnvGuard log("VESK_STARTUP_LOG", "1");
        const OnionizeStartup first = runOnionizeStartup();
        // Stops the tor the first start-up launched when the case ends, after the second start-up
        // has found it running.
        const ProcessStopper stopper{first.torProcess};
        QVERIFY2(first.refusal.isEmpty(), qPrintable(first.refusal));
        QVERIFY(first.torProcess);
        // The second start-up can only reuse tor if port 9250 is now held by a tor that matches
        // the verified bundle.
        QCOMPARE(TorIntegrity::socksPortState(TorIntegrity::verifyBundle()), PortState::VerifiedTor);

        // A second Onionize process uses the running tor and owns none.
        StderrCapture capture;
        const OnionizeStartup second = runOnionizeStartup();
        QCOMPARE(capture.text(), QStringLiteral("Vesk: reusing verified bundled tor on 127.0.0.1:9250\n"));
        QVERIFY(second.refusal.isEmpty());
        // The reusing start-up owns no process, so only the first one's stopper ends tor.
        QVERIFY(!second.torProcess);
        // Both start-ups verify the bundle; only the first starts tor and only the second reuses
        // it.
        QCOMPARE(notes(), lines({"tor: verify", "tor: verify ok", "tor: start", "tor: started", "tor: verify",
                                 "tor: verify ok", "tor: reuse"}));
    }

    void torThatCannotStartIsRefused()
    {
        // Bound but not listening: the port reads as free, and tor cannot take it.
        const int fd = TorFixture::bindLoopback(9250, false);
        QVERIFY(fd >= 0);
        const EnvGuard log("VESK_STARTUP_LOG", "1");
        const OnionizeStartup startup = runOnionizeStartup();
        ::close(fd);
        QVERIFY(!startup.torProcess);
        QVERIFY(!startup.refusal.isEmpty());
        // The refusal text follows "tor: start failed", so the log and the result carry the same
        // report.
        QCOMPARE(notes(),
                 lines({"tor: verify", "tor: verify ok", "tor: start", "tor: start failed " + startup.refusal}));
    }

    void refusals_data()
    {
        // A true row appends a byte to libssl in a bundle copy; a false row leaves the copy intact
        // while a Python listener holds port 9250.
        QTest::addColumn<bool>("tampered");
        QTest::newRow("tampered bundle") << true;
        QTest::newRow("foreign port owner") << false;
    }

    // The in-process start-up and the real executable refuse alike, before any window.
    void refusals()
    {
        QFETCH(bool, tampered);
        QTemporaryDir tmp;
        const QString bundle = tmp.path() + "/bundle";
        QVERIFY(TorFixture::copyBundle(bundle));
        if (tampered) {
            QFile lib(bundle + "/libssl.so.3");
            QVERIFY(lib.open(QIODevice::Append));
            lib.write("x");
        }
        // In the foreign case the listener makes the port busy without being the bundle's tor.
        QProcess* python = tampered ? nullptr : TorFixture::startPythonListener(9250);
        QVERIFY(tampered || python);
        const ProcessStopper stopper{python};
        const EnvGuard dir("VESK_TOR_DIR", QFile::encodeName(bundle));
        const EnvGuard log("VESK_STARTUP_LOG", "1");

        const TorIntegrity::Result result = TorIntegrity::verifyBundle();
        QString expected;
        QStringList expectedNotes{"tor: verify"};
        if (tampered) {
            QCOMPARE(result.status, TorIntegrity::Status::Failed);
            // For a tampered bundle the refusal is the integrity report itself; for a foreign
            // owner socksPortState writes it into `expected`.
            expected = TorIntegrity::describe(result);
            expectedNotes << "tor: verify " + expected;
        } else {
            QCOMPARE(TorIntegrity::socksPortState(result, &expected), PortState::Foreign);
            expectedNotes << "tor: verify ok"
                          << "tor: foreign " + expected;
        }

        const OnionizeStartup startup = runOnionizeStartup();
        QVERIFY(!startup.torProcess);
        QCOMPARE(startup.refusal, expected);
        QCOMPARE(notes(), lines(expectedNotes));

        // The executable prints this line before its refusal box, and browserStderr stops reading
        // once it appears.
        const QString line = "Vesk: Onionize refused: " + expected + "\n";
        const QString err = browserStderr(line, QFile::encodeName(bundle));
        QVERIFY2(err.contains(line), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestOnionizeStartup)
#include "test_onionizestartup.moc"
