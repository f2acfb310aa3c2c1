/*
 * Starts the bundled Tor as a child process, and returns it only after tor's SOCKS port is served
 * by that verified binary. startBundledTor holds a TorStartLock for the whole launch. Launch first
 * needs a private data folder and a free SOCKS port. It then wipes the folder and writes an empty
 * torrc, starts tor with a cleaned environment, and checks the running binary's hash. Finally it
 * polls until socksPortState reports VerifiedTor, and tightens the cookie and socket permissions.
 * Every failure kills and frees the process and returns nullptr with a message.
 */
#include "tor/torlauncher.h"

#include "storage/privatepaths.h"
#include "tor/torcontrol.h"
#include "tor/torsocksport.h"
#include "tor/torstartlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kStartWaitMs = 2000;
constexpr int kSocksPolls = 80;
constexpr int kPollWaitMs = 250;
constexpr int kKillWaitMs = 1000;
constexpr int kStderrKept = 400;

QString socksEndpoint()
{
    return QStringLiteral("127.0.0.1:%1").arg(kTorSocksPort);
}

QProcess* fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return nullptr;
}

void killAndDelete(QProcess* process)
{
    // Waits at most one second for the killed process before deleting it.
    process->kill();
    process->waitForFinished(kKillWaitMs);
    delete process;
}

// Creates (or empties) a file without following a link planted at its path.
void writeEmptyPrivateFile(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

void restrictToOwner(const QString& path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

QStringList torCommandLine(const TorIntegrity::Result& result, const QString& dataDir)
{
    const QString torrc = dataDir + QStringLiteral("/torrc");
    // Both config options point at the empty torrc written by launch, so tor reads no other
    // configuration file. Tor watches this application's pid as its owning controller.
    QStringList args{QStringLiteral("-f"), torrc, QStringLiteral("--defaults-torrc"), torrc,
                     QStringLiteral("--SocksPort"), socksEndpoint(), QStringLiteral("--DataDirectory"), dataDir,
                     QStringLiteral("--ClientOnly"), QStringLiteral("1"),
                     // Only warnings and errors, on standard error once the log is
                     // configured; before that (a port it cannot bind) tor can only
                     // write to standard output, which is therefore merged in.
                     QStringLiteral("--hush"), QStringLiteral("--Log"), QStringLiteral("warn stderr"),
                     QStringLiteral("--__OwningControllerProcess"),
                     QString::number(QCoreApplication::applicationPid())};
    const QStringList control = TorControl::torArguments();
    if (!control.isEmpty()) {
        // A socket left from an earlier run is removed before tor creates its own at that path.
        QFile::remove(TorControl::socketPath());
        args << control;
    } else {
        args << QStringLiteral("--ControlPort") << QStringLiteral("0");
        std::fputs("Vesk: control socket path too long, running Tor without a control port\n", stderr);
    }
    const QString geoip = result.dir + QStringLiteral("/data/geoip");
    // GeoIP files are passed only when the bundle ships them.
    if (QFileInfo(geoip).isFile()) args << QStringLiteral("--GeoIPFile") << geoip;
    const QString geoip6 = result.dir + QStringLiteral("/data/geoip6");
    if (QFileInfo(geoip6).isFile()) args << QStringLiteral("--GeoIPv6File") << geoip6;
    return args;
}

QProcess* launch(const TorIntegrity::Result& result, QString* error)
{
    const QString noDataDir = QStringLiteral("no private folder for Tor data");
    const QString dataDir = TorIntegrity::dataDir();
    if (dataDir.isEmpty()) return fail(error, noDataDir);

    QString detail;
    // Refuses to start when anything holds the port. When the port is free, socksPortState writes
    // no detail, so a fallback message covers the case below.
    if (TorIntegrity::socksPortState(result, &detail) != TorIntegrity::PortState::Free) {
        if (detail.isEmpty()) detail = QStringLiteral("%1 was taken while Tor was being started").arg(socksEndpoint());
        return fail(error, detail);
    }

    // Every start begins empty: no stale socket, cookie or state of a crashed run.
    QDir(dataDir).removeRecursively();
    if (!PrivatePaths::makePrivateDir(dataDir)) return fail(error, noDataDir);
    writeEmptyPrivateFile(dataDir + QStringLiteral("/torrc"));

    auto* process = new QProcess;
    process->setProcessEnvironment(torProcessEnvironment(result.dir));
    process->setWorkingDirectory(dataDir);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(result.torBinary, torCommandLine(result, dataDir));
    if (!process->waitForStarted(kStartWaitMs)) {
        // A process that never started needs no kill.
        delete process;
        return fail(error, QStringLiteral("could not execute %1").arg(result.torBinary));
    }
    // Checks the executed file's content, so a tor binary swapped after verifyBundle is killed
    // before it is used.
    if (!TorIntegrity::runningBinaryMatches(process->processId())) {
        killAndDelete(process);
        return fail(error, QStringLiteral("started tor does not match the baked hash"));
    }

    bool up = false;
    // At most 80 polls of 250 ms, about 20 s, waiting for the port to be held by this verified
    // tor.
    for (int poll = 0; poll < kSocksPolls; ++poll) {
        if (process->state() != QProcess::Running) break;
        if (TorIntegrity::socksPortState(result) == TorIntegrity::PortState::VerifiedTor) {
            up = true;
            break;
        }
        // Returns as soon as tor exits, so a tor that dies at once ends the wait.
        process->waitForFinished(kPollWaitMs);
    }
    if (!up) {
        QString text = QStringLiteral("tor started but SOCKS 127.0.0.1:%1 never opened").arg(kTorSocksPort);
        // Holds tor's merged standard output and error. At most 400 characters are kept in the
        // message.
        const QString stderrText = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
        if (!stderrText.isEmpty()) text += QStringLiteral(" | ") + stderrText.left(kStderrKept);
        if (process->state() != QProcess::Running) text += QStringLiteral(" | exit %1").arg(process->exitCode());
        killAndDelete(process);
        return fail(error, text);
    }

    // Tor has created the cookie and socket by the time the port is up, so their modes are set to
    // owner-only here.
    restrictToOwner(TorControl::cookiePath());
    restrictToOwner(TorControl::socketPath());
    // Nothing reads tor's later warnings; drop them instead of buffering them
    // for the whole session.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    std::fprintf(stderr, "Vesk: verified bundled tor on 127.0.0.1:%u\n", unsigned(kTorSocksPort));
    return process;
}

} // namespace

QProcess* startBundledTor(const TorIntegrity::Result& result, QString* error)
{
    const TorStartLock lock;
    // The lock is released when this function returns, after launch has either failed or seen tor
    // serve the port.
    if (!lock.isHeld()) return fail(error, lock.error());
    return launch(result, error);
}

QProcessEnvironment torProcessEnvironment(const QString& bundleDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops preload and audit libraries from the inherited environment, so none is loaded into
    // tor.
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("LD_AUDIT"));
    // Replaces any inherited library path with the bundle folder, so tor loads the bundle's
    // libraries.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), bundleDir);
    return env;
}
