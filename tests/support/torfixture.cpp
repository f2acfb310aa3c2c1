/*
 * Starts and stops the helper processes and sockets that the Tor tests need: copies of the built
 * Tor folder, a plain tor, a Python listener, loopback sockets that hold a port, and a scripted
 * control server that runs inside the bundle's tor. Each starter creates a QProcess on the heap
 * and waits until it is ready. waitForListener polls a TCP port, and FakeControl polls for its
 * socket file. If that wait fails, the starter hands the process to stop(), which kills it by
 * process id, waits for it and deletes it. EnvGuard puts an environment variable back the way it
 * was when its scope ends.
 */
#include "torfixture.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Tries a new TCP connection each round for up to 15 s. Returns false as soon as the process stops
// running, so a tor that dies at start-up fails fast instead of waiting out the time. The 50 ms
// waitForFinished between rounds is both the pause and the point where QProcess notices an exit.
bool waitForListener(QProcess* process, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (process->state() != QProcess::Running) return false;
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(200)) return true;
        process->waitForFinished(50);
    }
    return false;
}

} // namespace

namespace TorFixture {

QString builtBundle()
{
    // The folder counts only when it holds a regular file named tor; otherwise the empty string
    // tells callers there is no bundle.
    const QString dir = TestEnv::buildDir() + QStringLiteral("/tor");
    return QFileInfo(dir + QStringLiteral("/tor")).isFile() ? dir : QString();
}

bool copyBundle(const QString& dest)
{
    const QString source = builtBundle();
    // Refuses an existing dest so the copy never mixes with older files; mkpath then creates dest
    // and any missing parents.
    if (source.isEmpty() || QFileInfo::exists(dest) || !QDir().mkpath(dest)) return false;
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the path relative to source: for source /b/tor and path /b/tor/lib/x.so the target
        // is dest + "/lib/x.so".
        const QString target = dest + path.mid(source.size());
        // Subfolders are recreated on the way because QFile::copy does not create folders.
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy fails when the target already exists; any failure stops the copy and leaves
        // a partial dest behind.
        if (!QFile::copy(path, target)) return false;
    }
    return true;
}

// m_had records whether the variable was set at all, because qgetenv gives an empty array both for
// an unset variable and for one set to empty.
EnvGuard::EnvGuard(const char* name, const QByteArray& value)
    : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    // Only a null QByteArray removes the variable; an empty non-null value sets it to empty.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

EnvGuard::~EnvGuard()
{
    // Restores the exact earlier state: the old value, even an empty one, or no variable at all.
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

// The caller owns the returned descriptor and must close it. Retries every 100 ms, up to 700
// attempts (about 70 s), only while bind or listen reports EADDRINUSE. Any other error, or a
// failed socket(), returns -1 at once.
int bindLoopback(quint16 port, bool listen)
{
    // The tests share one namespace: a tor of an earlier test may still be letting go
    // of the port, and a connection it closed first holds the port in TIME_WAIT for a
    // minute. Without SO_REUSEADDR (below) that refuses the bind: wait it out.
    for (int attempt = 0; attempt < 700; ++attempt) {
        // SOCK_CLOEXEC keeps the descriptor out of the processes the tests start, so a started tor
        // does not inherit the socket that holds the port.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        // No SO_REUSEADDR: a bound socket must keep others (tor) off the port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The address and port must be in network byte order; htonl and htons convert them from
        // host order.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // With listen false the socket is only bound: the port is taken, but connections to it are
        // refused.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && (!listen || ::listen(fd, 4) == 0))
            return fd;
        // errno is saved first because close() may overwrite it.
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) return -1;
        QThread::msleep(100);
    }
    return -1;
}

QProcess* startPlainTor(const QString& torExe, const QString& dataDir)
{
    // The folder is made owner-only because tor checks its data folder's permissions before using
    // it.
    QDir().mkpath(dataDir);
    QFile::setPermissions(dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString torrc = dataDir + QStringLiteral("/torrc");
    // Creates or empties the torrc. Passing this one empty file as both -f and --defaults-torrc
    // keeps tor off its usual config files, so only the command-line options apply.
    QFile(torrc).open(QIODevice::WriteOnly);
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the executable find shared libraries that sit in its own folder.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(torExe).absolutePath());
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    // __OwningControllerProcess makes tor exit on its own once the process with this id (the test)
    // ends, so a crashed test leaves no tor running.
    process->start(torExe,
                   {QStringLiteral("-f"), torrc, QStringLiteral("--defaults-torrc"), torrc,
                    QStringLiteral("--SocksPort"), QStringLiteral("127.0.0.1:9250"), QStringLiteral("--DataDirectory"),
                    dataDir, QStringLiteral("--ClientOnly"), QStringLiteral("1"), QStringLiteral("--Log"),
                    QStringLiteral("warn stderr"), QStringLiteral("--__OwningControllerProcess"),
                    QString::number(QCoreApplication::applicationPid())});
    // On a start-up failure, an early exit or a time-out, the half-started process is killed and
    // deleted, so callers get either a listening tor or null.
    if (!process->waitForStarted(5000) || !waitForListener(process, 9250)) {
        stop(process);
        return nullptr;
    }
    return process;
}

// The script sets SO_REUSEADDR, so unlike bindLoopback it can bind a port still in TIME_WAIT. It
// keeps the port listening for 120 s and then exits.
QProcess* startPythonListener(quint16 port)
{
    auto* process = new QProcess;
    process->start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QStringLiteral("import socket, time\n"
                                                         "s = socket.socket()\n"
                                                         "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                                         "s.bind(('127.0.0.1', %1))\n"
                                                         "s.listen(4)\n"
                                                         "time.sleep(120)\n")
                                              .arg(port)});
    if (!process->waitForStarted(5000) || !waitForListener(process, port)) {
        stop(process);
        return nullptr;
    }
    return process;
}

// Accepts null. SIGKILL is sent only while QProcess still sees the process running, so a process
// that already ended is not signalled. The 3 s wait lets QProcess collect the exit before the
// object is deleted.
void stop(QProcess* process)
{
    if (!process) return;
    const qint64 pid = process->processId();
    if (pid > 0 && process->state() != QProcess::NotRunning) ::kill(pid_t(pid), SIGKILL);
    process->waitForFinished(3000);
    delete process;
}

// Also works after a start() that failed early, since m_process may still be null and m_dir empty;
// the server child ends with tor through the parent-death signal that preload.c sets.
FakeControl::~FakeControl()
{
    stop(m_process);
    if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
}

// Builds preload.c, writes the script and runs the bundle's tor with the preload and the
// VESK_FAKE_CONTROL_* variables. Returns true once the socket file exists. Returns false when the
// bundle is missing, cc or the start fails, or the file does not appear within 5 s.
bool FakeControl::start(const QString& socketPath, const QByteArray& scriptJson)
{
    const QString bundle = builtBundle();
    if (bundle.isEmpty()) return false;
    // The name depends only on the process id, so two FakeControl objects in one test process
    // share the folder, including its preload, script and log.
    m_dir = QDir::tempPath() + QStringLiteral("/fakecontrol-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(m_dir);
    const QString fixtures = TestEnv::sourceDir() + QStringLiteral("/tests/tor/fakecontrol");
    const QString preload = m_dir + QStringLiteral("/preload.so");
    // Compiles only when no preload.so is there yet from an earlier start in this process; a
    // non-zero exit of cc fails start().
    if (!QFileInfo::exists(preload) &&
        QProcess::execute(QStringLiteral("cc"), {QStringLiteral("-shared"), QStringLiteral("-fPIC"),
                                                 QStringLiteral("-o"), preload, fixtures + "/preload.c"}) != 0)
        return false;
    QFile script(m_dir + QStringLiteral("/script.json"));
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write(scriptJson);
    script.close();
    // The old log and socket go first so that received() and the wait below see only this run; a
    // leftover socket file would end the wait at once.
    QFile::remove(m_dir + QStringLiteral("/log"));
    QFile::remove(socketPath);

    m_process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), bundle);
    env.insert(QStringLiteral("LD_PRELOAD"), preload);
    env.insert(QStringLiteral("VESK_FAKE_CONTROL_SOCKET"), socketPath);
    env.insert(QStringLiteral("VESK_FAKE_CONTROL_SERVER"), fixtures + "/server.py");
    env.insert(QStringLiteral("VESK_FAKE_CONTROL_SCRIPT"), script.fileName());
    env.insert(QStringLiteral("VESK_FAKE_CONTROL_LOG"), m_dir + QStringLiteral("/log"));
    m_process->setProcessEnvironment(env);
    // Error output of tor and of server.py shows in the test output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(bundle + QStringLiteral("/tor"), {});
    if (!m_process->waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    // Stops early if the process exits, for example with status 90 when the preload cannot bind or
    // listen.
    while (timer.elapsed() < 5000 && m_process->state() == QProcess::Running) {
        if (QFileInfo(socketPath).exists()) {
            QThread::msleep(100); // bind comes just before listen and the hand-over
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

// Gives 0 before start() and when no process is running, as QProcess::processId does.
qint64 FakeControl::pid() const
{
    return m_process ? m_process->processId() : 0;
}

// Reads the log again on every call. A missing log gives an empty list, and empty lines are
// dropped, so a trailing newline adds nothing.
QStringList FakeControl::received() const
{
    QFile log(m_dir + QStringLiteral("/log"));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace TorFixture
