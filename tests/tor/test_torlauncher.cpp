#include "storage/privatepaths.h"
#include "tests/support/stderrcapture.h"
#include "tests/support/torfixture.h"
#include "tor/startupnote.h"
#include "tor/torcontrol.h"
#include "tor/torintegrity.h"
#include "tor/torlauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using TorFixture::EnvGuard;
using TorFixture::ProcessStopper;
using TorIntegrity::PortState;

namespace {

// Returns the permission and special bits (mask 07777) of path, or ~0u when lstat fails, so a
// missing file never equals an expected mode such as 0700u or 0600u.
unsigned modeOf(const QString& path)
{
    struct stat st
    {
    };
    // lstat reports a symlink's own mode, not its target's.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return ~0u;
    return st.st_mode & 07777;
}

} // namespace

// m_bundle is filled once in initTestCase and serves as the verified reference for the tests that
// follow.
class TestTorLauncher : public QObject
{
    Q_OBJECT

    TorIntegrity::Result m_bundle;

private Q_SLOTS:
    void initTestCase()
    {
        // A failed QCOMPARE in initTestCase stops the remaining tests, so nothing runs against an
        // unverified m_bundle.
        if (TorFixture::builtBundle().isEmpty()) QSKIP("this build has no Tor bundle (tor is not installed)");
        m_bundle = TorIntegrity::verifyBundle();
        QCOMPARE(m_bundle.status, TorIntegrity::Status::Passed);
    }

    void portIsFreeWhenNothingListens()
    {
        // Preset so the test can show that a Free result leaves the detail string unchanged.
        QString detail = "untouched";
        QCOMPARE(TorIntegrity::socksPortState(m_bundle, &detail), PortState::Free);
        QCOMPARE(detail, QStringLiteral("untouched"));

        // Bound but not listening: no listener, and nothing answers.
        const int fd = TorFixture::bindLoopback(9250, false);
        QVERIFY(fd >= 0);
        // A socket that is bound but does not listen still counts as Free, because the owner check
        // only looks for listeners.
        QCOMPARE(TorIntegrity::socksPortState(m_bundle, &detail), PortState::Free);
        ::close(fd);
    }

    void anotherProgramOnThePortIsForeign()
    {
        QProcess* python = TorFixture::startPythonListener(9250);
        QVERIFY(python);
        const ProcessStopper stopper{python};
        // The expected detail names the listener by the target of its /proc/<pid>/exe link, the
        // real interpreter binary, together with its pid.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(python->processId())).symLinkTarget();
        QString detail;
        QCOMPARE(TorIntegrity::socksPortState(m_bundle, &detail), PortState::Foreign);
        QCOMPARE(detail, QStringLiteral("127.0.0.1:9250 is held by %1 (pid %2), not the verified bundled Tor")
                             .arg(exe, QString::number(python->processId())));
        // A null detail pointer is accepted and gives the same state.
        QCOMPARE(TorIntegrity::socksPortState(m_bundle, nullptr), PortState::Foreign);
    }

    void sameTorFromAnotherFolderIsForeign()
    {
        QTemporaryDir tmp;
        QVERIFY(TorFixture::copyBundle(tmp.path() + "/copy"));
        QProcess* tor = TorFixture::startPlainTor(tmp.path() + "/copy/tor", tmp.path() + "/data");
        QVERIFY(tor);
        const ProcessStopper stopper{tor};
        // The copy runs the very same bytes, but not from the verified folder.
        QVERIFY(TorIntegrity::runningBinaryMatches(tor->processId()));
        QString detail;
        QCOMPARE(TorIntegrity::socksPortState(m_bundle, &detail), PortState::Foreign);
        QCOMPARE(detail, QStringLiteral("127.0.0.1:9250 is held by %1/copy/tor (pid %2), not the verified bundled Tor")
                             .arg(QFileInfo(tmp.path()).canonicalFilePath(), QString::number(tor->processId())));
    }

    void verifiedTorWhoseFileWasDeletedIsForeign()
    {
        QTemporaryDir tmp;
        const QString bundle = tmp.path() + "/bundle";
        QVERIFY(TorFixture::copyBundle(bundle));
        // Points verification at the copy, so copy.dir and copy.torBinary name files this test may
        // delete.
        const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(bundle));
        const TorIntegrity::Result copy = TorIntegrity::verifyBundle();
        QCOMPARE(copy.status, TorIntegrity::Status::Passed);
        QProcess* tor = TorFixture::startPlainTor(copy.torBinary, tmp.path() + "/data");
        QVERIFY(tor);
        const ProcessStopper stopper{tor};
        QCOMPARE(TorIntegrity::socksPortState(copy), PortState::VerifiedTor);
        QVERIFY(QFile::remove(copy.torBinary));
        QString detail;
        QCOMPARE(TorIntegrity::socksPortState(copy, &detail), PortState::Foreign);
        // Once the running binary is unlinked, the Linux kernel appends " (deleted)" to the /proc
        // exe link, and that text ends up in the detail.
        QVERIFY2(detail.contains(" (deleted) (pid "), qPrintable(detail));
    }

    // Tor loads its libraries from the folder by path after the check: a
    // library swapped in between is caught once Tor runs, and no Tor is left.
    void libraryChangedBeforeTheStartIsRefused()
    {
        QTemporaryDir tmp;
        const QString bundle = tmp.path() + "/bundle";
        QVERIFY(TorFixture::copyBundle(bundle));
        const EnvGuard env("VESK_TOR_DIR", QFile::encodeName(bundle));
        const TorIntegrity::Result checked = TorIntegrity::verifyBundle();
        QCOMPARE(checked.status, TorIntegrity::Status::Passed);
        QFile lib(bundle + "/libssl.so.3");
        QVERIFY(lib.open(QIODevice::Append));
        // The byte is added after verifyBundle, so checked still says Passed and only the check
        // made during the start can see the change.
        lib.write("x"); // still loads: the loader ignores bytes past the last segment
        lib.close();

        QString error;
        QProcess* tor = startBundledTor(checked, &error);
        const ProcessStopper stopper{tor};
        QVERIFY(!tor);
        QCOMPARE(error, QStringLiteral("the Tor folder changed while Tor was starting (changed: libssl.so.3)"));
        // Free proves that the refused start left no Tor listening.
        QCOMPARE(TorIntegrity::socksPortState(checked), PortState::Free);
    }

    // What a process mapped is compared by file identity, so a file replaced
    // after loading, even by an identical copy, still shows.
    void mappedFileReplacedAfterLoadingIsNamed()
    {
        QTemporaryDir tmp;
        TorIntegrity::Result result;
        // Only dir is set, which is all mappedBundleMismatch needs here; canonicalFilePath keeps
        // it comparable with the paths in /proc/self/maps.
        result.dir = QFileInfo(tmp.path()).canonicalFilePath();
        const QString path = result.dir + "/libfake.so";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'a'));
        f.close();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // The mapping stays valid after the descriptor is closed, so this process itself maps a
        // file from the folder.
        void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        QVERIFY(map != MAP_FAILED);
        const qint64 self = QCoreApplication::applicationPid();
        // The mapped file is still the one at its path, so no mismatch is reported.
        QCOMPARE(TorIntegrity::mappedBundleMismatch(self, result), QString());

        QVERIFY(QFile::copy(path, path + ".new"));
        // rename puts a new file at the same path, so the mapping now points to an unlinked inode
        // even though the bytes are identical.
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
        QCOMPARE(TorIntegrity::mappedBundleMismatch(self, result), QStringLiteral("libfake.so (deleted)"));
        ::munmap(map, 4096);
        // With the mapping gone, nothing in the folder is mapped, so the result is empty again.
        QCOMPARE(TorIntegrity::mappedBundleMismatch(self, result), QString());
    }

    void secondStartWaitsForTheFirst()
    {
        // Another process holds the start lock for a second: this start waits
        // for it instead of wiping a data folder that may be in use.
        const QString lockFile = PrivatePaths::runtimeDir() + "/tor-start.lock";
        QProcess holder;
        // flock holds the lock while the shell prints "locked" and sleeps one second.
        holder.start("flock", {lockFile, "sh", "-c", "echo locked; sleep 1"});
        // Waiting for the printed line makes sure the lock is held before startBundledTor tries to
        // take it.
        QVERIFY(holder.waitForReadyRead(5000));
        QElapsedTimer timer;
        timer.start();
        QString error;
        QProcess* tor = startBundledTor(m_bundle, &error);
        const ProcessStopper stopper{tor};
        QVERIFY2(tor, qPrintable(error));
        // 700 ms rather than 1000 leaves slack for the time between taking the lock and starting
        // the timer.
        QVERIFY2(timer.elapsed() >= 700, "the start did not wait for the lock");
        QVERIFY(holder.waitForFinished(5000));
    }

    void startsTheVerifiedTor()
    {
        QElapsedTimer timer;
        timer.start();
        QString error;
        QProcess* tor = startBundledTor(m_bundle, &error);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(tor, qPrintable(error));
        const ProcessStopper stopper{tor};
        qInfo("SOCKS port held by the verified tor after %lld ms", elapsed);
        // The start is expected to finish, with the port open, within five seconds.
        QVERIFY(elapsed < 5000);
        QVERIFY(error.isEmpty());
        QVERIFY(TorIntegrity::runningBinaryMatches(tor->processId()));

        QString detail;
        QCOMPARE(TorIntegrity::socksPortState(m_bundle, &detail), PortState::VerifiedTor);
        QVERIFY(detail.isEmpty());
        const QString data = TorIntegrity::dataDir();
        // The data folder is owner-only and the torrc inside it is empty, so Tor's settings come
        // only from its command line.
        QCOMPARE(modeOf(data), 0700u);
        QCOMPARE(modeOf(data + "/torrc"), 0600u);
        QCOMPARE(QFileInfo(data + "/torrc").size(), 0);
        QCOMPARE(modeOf(TorControl::socketPath()), 0600u);
        QCOMPARE(modeOf(TorControl::cookiePath()), 0600u);
        // The control cookie file is 32 bytes long and readable by the owner only.
        QCOMPARE(QFileInfo(TorControl::cookiePath()).size(), 32);

        // A bundle that did not verify never accepts that tor.
        TorIntegrity::Result failed = m_bundle;
        // Same process and same folder, but a result whose status is Failed makes the port
        // Foreign, with the pid named in the detail.
        failed.status = TorIntegrity::Status::Failed;
        QCOMPARE(TorIntegrity::socksPortState(failed, &detail), PortState::Foreign);
        QVERIFY(detail.contains(QStringLiteral("(pid %1)").arg(tor->processId())));

        // A second start while this tor serves must leave its folder alone.
        QString secondError;
        QVERIFY(!startBundledTor(m_bundle, &secondError));
        // The second start fails on the taken port, and the checks below show it did not delete
        // the running Tor's socket or cookie.
        QCOMPARE(secondError, QStringLiteral("127.0.0.1:9250 was taken while Tor was being started"));
        QVERIFY(QFileInfo::exists(TorControl::socketPath()));
        QVERIFY(QFileInfo::exists(TorControl::cookiePath()));
        QCOMPARE(TorIntegrity::socksPortState(m_bundle), PortState::VerifiedTor);
    }

    void torThatExitsAtOnceReportsItsStderrAndExitCode()
    {
        // A bound socket that does not listen is invisible to the owner check but
        // makes tor's bind fail, so tor exits right after it starts.
        const int fd = TorFixture::bindLoopback(9250, false);
        QVERIFY(fd >= 0);
        QElapsedTimer timer;
        timer.start();
        QString error;
        QProcess* tor = startBundledTor(m_bundle, &error);
        const ProcessStopper stopper{tor};
        ::close(fd);
        QVERIFY(!tor);
        // Tor exits at once, so a wait that runs close to ten seconds means the exit was not
        // noticed.
        QVERIFY2(timer.elapsed() < 10000, "the wait did not end when tor exited");
        // The error joins three parts with " | ": the fixed message, Tor's stderr and its exit
        // code.
        QVERIFY2(error.startsWith("tor started but SOCKS 127.0.0.1:9250 never opened | "), qPrintable(error));
        QVERIFY2(error.contains("Could not bind to 127.0.0.1:9250"), qPrintable(error));
        QVERIFY2(error.endsWith(" | exit 1"), qPrintable(error));
        QCOMPARE(TorIntegrity::socksPortState(m_bundle), PortState::Free);
    }

    void longSocketPathRunsTorWithoutControlPort()
    {
        QTemporaryDir tmp;
        // A folder name of 100 characters pushes the socket path past 107 bytes, the longest path
        // a Unix socket address holds on Linux.
        const QString runtime = tmp.path() + "/" + QString(100, QLatin1Char('r'));
        QVERIFY(QDir().mkpath(runtime));
        const EnvGuard xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        QVERIFY(TorControl::socketPath().toLocal8Bit().size() > 107);
        // With the path too long, no control arguments are passed to Tor.
        QVERIFY(TorControl::torArguments().isEmpty());

        StderrCapture capture;
        QString error;
        QProcess* tor = startBundledTor(m_bundle, &error);
        const ProcessStopper stopper{tor};
        // stderr is read right after the start, while both launcher lines are in the capture.
        const QString printed = capture.text();
        QVERIFY2(tor, qPrintable(error));
        QVERIFY(printed.contains("Vesk: control socket path too long, running Tor without a control port\n"));
        QVERIFY(printed.contains("Vesk: verified bundled tor on 127.0.0.1:9250\n"));
        QVERIFY(!QFileInfo::exists(TorControl::socketPath()));
        QCOMPARE(TorIntegrity::socksPortState(m_bundle), PortState::VerifiedTor);
    }

    void controlArguments()
    {
        const QString socket = TorControl::socketPath();
        // Both paths lie in the data folder, which follows XDG_RUNTIME_DIR, as the last part of
        // this test shows.
        QCOMPARE(socket, TorIntegrity::dataDir() + "/control.sock");
        QCOMPARE(TorControl::cookiePath(), TorIntegrity::dataDir() + "/control_auth_cookie");
        QCOMPARE(TorControl::torArguments(), QStringList({"--ControlPort", "unix:" + socket, "--CookieAuthentication",
                                                          "1", "--CookieAuthFile", TorControl::cookiePath()}));

        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.path() + "/with space"));
        const EnvGuard xdg("XDG_RUNTIME_DIR", QFile::encodeName(tmp.path() + "/with space"));
        // A runtime folder whose path holds a space also yields no control arguments.
        QVERIFY(TorControl::torArguments().isEmpty());
    }

    void torEnvironmentIsCleaned()
    {
        const EnvGuard preload("LD_PRELOAD", "/tmp/evil.so");
        const EnvGuard audit("LD_AUDIT", "/tmp/audit.so");
        const EnvGuard libs("LD_LIBRARY_PATH", "/tmp/libs");
        // The preload and audit variables are dropped, LD_LIBRARY_PATH is replaced by the given
        // folder alone, and other variables such as HOME stay.
        const QProcessEnvironment env = torProcessEnvironment("/opt/vesk/tor");
        QVERIFY(!env.contains("LD_PRELOAD"));
        QVERIFY(!env.contains("LD_AUDIT"));
        QCOMPARE(env.value("LD_LIBRARY_PATH"), QStringLiteral("/opt/vesk/tor"));
        QCOMPARE(env.value("HOME"), qEnvironmentVariable("HOME"));
    }

    void startupLogOnlyForOne_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("written");
        // Only the exact value "1" turns the log on; "true", "yes" and "1 " followed by a space do
        // not.
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("yes") << QByteArray("yes") << false;
        QTest::newRow("1 with a space") << QByteArray("1 ") << false;
        // A null array, for the row named unset.
        QTest::newRow("unset") << QByteArray() << false;
    }

    void startupLogOnlyForOne()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, written);
        QTemporaryDir tmp;
        // The log is written as vesk-startup.log under TMPDIR, so pointing TMPDIR at a temporary
        // folder keeps each row apart.
        const EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
        const EnvGuard log("VESK_STARTUP_LOG", value);
        startupNote("tor: verify");
        startupNote("tor: start");
        QFile file(tmp.path() + "/vesk-startup.log");
        QCOMPARE(file.exists(), written);
        if (written) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Each note is one line, in the order of the calls, and the file is readable by the
            // owner only.
            QCOMPARE(file.readAll(), QByteArray("tor: verify\ntor: start\n"));
            QCOMPARE(modeOf(file.fileName()), 0600u);
        }
    }

    void startupLogNeverFollowsALink()
    {
        QTemporaryDir tmp;
        const EnvGuard tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
        const EnvGuard log("VESK_STARTUP_LOG", "1");
        QFile target(tmp.path() + "/victim");
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep");
        target.close();
        // A symlink already sits at the log's path, pointing at a file whose content must survive.
        QVERIFY(QFile::link(target.fileName(), tmp.path() + "/vesk-startup.log"));
        startupNote("tor: start");
        QVERIFY(target.open(QIODevice::ReadOnly));
        // The target still holds "keep", so startupNote did not write through the link.
        QCOMPARE(target.readAll(), QByteArray("keep"));
    }
};

// A QCoreApplication without a GUI is enough, since these tests show no windows.
QTEST_GUILESS_MAIN(TestTorLauncher)
#include "test_torlauncher.moc"
