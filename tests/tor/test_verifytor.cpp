/*
 * Runs the built browser as a child process in its console modes and compares its complete
 * standard output and exit code with text assembled here from the same TorIntegrity and TorControl
 * functions. runBrowser controls VESK_TOR_DIR in the child's environment, verifyTor fixes the
 * program and the --verify-tor flag, and tail builds the part that closes every --verify-tor
 * report: baked bundle info, the SOCKS port line and whether the control socket exists. Tests
 * cover a bundle named by the environment and then tampered with, a relative folder, the lookup of
 * a tor/ folder beside the executable and in its parent, a foreign listener and a running verified
 * Tor.
 */
#include "tests/support/testenv.h"
#include "tests/support/torfixture.h"
#include "tor/torcontrol.h"
#include "tor/torintegrity.h"
#include "tor/torlauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    // Stays -1 when the child timed out or did not exit normally, so such a run never matches an
    // expected 0 or 1.
    int status = -1;
    QString out;
};

// Runs the browser in a console mode; a null tor folder leaves VESK_TOR_DIR unset.
Run runBrowser(const QString& program, const QStringList& args, const QByteArray& torDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first so the test runner's own value never reaches the child; it is added back only
    // for a non-null torDir.
    env.remove("VESK_TOR_DIR");
    if (!torDir.isNull()) env.insert("VESK_TOR_DIR", QString::fromLocal8Bit(torDir));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // After 60 seconds without an exit, the default Run is returned: status -1 and empty output.
    if (!p.waitForFinished(60000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput())};
}

Run verifyTor(const QByteArray& torDir)
{
    return runBrowser(TestEnv::browserExecutable(), {"--verify-tor"}, torDir);
}

QString tail(const QString& socksLine, bool socketPresent)
{
    return "Baked bundle info:\n" + TorIntegrity::bakedBundleInfo() + "\nSOCKS 127.0.0.1:9250: " + socksLine +
           "\nControl socket " + TorControl::socketPath() + ": " + (socketPresent ? "present" : "absent") + "\n";
}

QString canonical(const QString& path)
{
    // Resolves symlinks, as the browser does in its report; the result is empty for a path that
    // does not exist.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class TestVerifyTor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
        // Every test runs this binary, so a missing or non-executable file stops them all here.
        QVERIFY(QFileInfo(TestEnv::browserExecutable()).isExecutable());
    }

    void reportsTheBundleNamedByTheEnvironment()
    {
        QTemporaryDir tmp;
        const QString bundle = tmp.path() + "/bundle";
        QVERIFY(TorFixture::copyBundle(bundle));
        const Run good = verifyTor(QFile::encodeName(bundle));
        QCOMPARE(good.out, QStringLiteral("Tor integrity check passed (%1 files, %2)\n")
                                   .arg(TorIntegrity::manifestFileCount())
                                   .arg(canonical(bundle)) +
                               tail("free", false));
        // Exit code 0 goes with a passed check; the tampered run below exits with 1.
        QCOMPARE(good.status, 0);

        QFile lib(bundle + "/libssl.so.3");
        QVERIFY(lib.open(QIODevice::Append));
        lib.write("x");
        lib.close();
        const Run tampered = verifyTor(QFile::encodeName(bundle));
        QCOMPARE(tampered.out, "Tor integrity check failed for " + canonical(bundle) + ":\n  • changed: libssl.so.3\n" +
                                   tail("free", false));
        QCOMPARE(tampered.status, 1);

        const Run circuit = runBrowser(TestEnv::browserExecutable(), {"--tor-circuit"}, QFile::encodeName(bundle));
        // --tor-circuit stops after the failure list and prints no tail.
        QCOMPARE(circuit.out, "Tor integrity check failed for " + canonical(bundle) + ":\n  • changed: libssl.so.3\n");
        QCOMPARE(circuit.status, 1);
    }

    void relativeFolderIsNotFound()
    {
        // A relative path is refused and reported as the bundle not being found.
        const Run run = verifyTor("tor");
        QCOMPARE(run.out, "Tor bundle not found.\n  • VESK_TOR_DIR must be an absolute path (got \"tor\")\n" +
                              tail("free", false));
        QCOMPARE(run.status, 1);
    }

    void bundleBesideTheExecutableWinsOverTheParentOne()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.path() + "/bin"));
        const QString program = tmp.path() + "/bin/vesk-browser";
        // The copied program looks for tor/ relative to its own folder, so the layout of tmp
        // decides which bundle it finds.
        QVERIFY(QFile::copy(TestEnv::browserExecutable(), program));
        QVERIFY(TorFixture::copyBundle(tmp.path() + "/tor"));
        // A null array leaves VESK_TOR_DIR unset, so the folder lookup decides.
        Run run = runBrowser(program, {"--verify-tor"}, QByteArray());
        QVERIFY2(run.out.startsWith(QStringLiteral("Tor integrity check passed (%1 files, %2)\n")
                                        .arg(TorIntegrity::manifestFileCount())
                                        .arg(canonical(tmp.path() + "/tor"))),
                 qPrintable(run.out));
        QCOMPARE(run.status, 0);

        // With tor/ both beside the program and in its parent, the one beside the program is
        // reported.
        QVERIFY(TorFixture::copyBundle(tmp.path() + "/bin/tor"));
        run = runBrowser(program, {"--verify-tor"}, QByteArray());
        QVERIFY2(run.out.startsWith(QStringLiteral("Tor integrity check passed (%1 files, %2)\n")
                                        .arg(TorIntegrity::manifestFileCount())
                                        .arg(canonical(tmp.path() + "/bin/tor"))),
                 qPrintable(run.out));

        QVERIFY(QDir(tmp.path() + "/bin/tor").removeRecursively());
        QVERIFY(QDir(tmp.path() + "/tor").removeRecursively());
        run = runBrowser(program, {"--verify-tor"}, QByteArray());
        // With neither folder present, the message names the program's own folder and points to
        // VESK_TOR_DIR.
        QCOMPARE(run.out, "Tor bundle not found.\n  • no tor/ bundle next to " + canonical(tmp.path() + "/bin") +
                              " (set VESK_TOR_DIR)\n" + tail("free", false));
        QCOMPARE(run.status, 1);
    }

    void foreignListenerIsNamedButDoesNotChangeTheStatus()
    {
        QProcess* python = TorFixture::startPythonListener(9250);
        QVERIFY(python);
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(python->processId())).symLinkTarget();
        const Run run = verifyTor(QByteArray());
        // The pid is read before the listener is stopped, since it is needed in the expected text.
        const QString pid = QString::number(python->processId());
        TorFixture::stop(python);
        QCOMPARE(run.out, QStringLiteral("Tor integrity check passed (%1 files, %2)\n")
                                  .arg(TorIntegrity::manifestFileCount())
                                  .arg(canonical(TorFixture::builtBundle())) +
                              tail("FOREIGN (127.0.0.1:9250 is held by " + exe + " (pid " + pid +
                                       "), not the verified bundled Tor)",
                                   false));
        // A foreign holder is named in the SOCKS line, yet the exit code stays 0.
        QCOMPARE(run.status, 0);
    }

    void runningVerifiedTorIsRecognised()
    {
        const TorIntegrity::Result bundle = TorIntegrity::verifyBundle();
        QCOMPARE(bundle.status, TorIntegrity::Status::Passed);
        QString error;
        // Tor is started from this process, so the child browser finds the verified Tor already
        // serving and its control socket present.
        QProcess* tor = startBundledTor(bundle, &error);
        QVERIFY2(tor, qPrintable(error));
        const Run run = verifyTor(QByteArray());
        TorFixture::stop(tor);
        QCOMPARE(run.out, QStringLiteral("Tor integrity check passed (%1 files, %2)\n")
                                  .arg(TorIntegrity::manifestFileCount())
                                  .arg(bundle.dir) +
                              tail("verified bundled tor", true));
        QCOMPARE(run.status, 0);
    }
};

QTEST_GUILESS_MAIN(TestVerifyTor)
#include "test_verifytor.moc"
