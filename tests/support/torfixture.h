#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// Real Tor folders and listeners for the Tor tests. Everything that starts a
// process is stopped by its process id.
namespace TorFixture {

// The Tor folder the build assembled next to vesk-browser; empty when this
// build has none (Tor not installed).
QString builtBundle();
// Copies the built folder's files (not links) into dest, which must not exist.
bool copyBundle(const QString& dest);

// Sets (or, with a null value, removes) an environment variable for the scope.
class EnvGuard
{
public:
    EnvGuard(const char* name, const QByteArray& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};

// A TCP socket on 127.0.0.1:port, listening or only bound, once the port is
// free (up to 70 s); -1 on failure.
int bindLoopback(quint16 port, bool listen);

// Starts `tor` from the given executable with its SOCKS port on 127.0.0.1:9250
// and its own data folder; returns once the port listens, or null.
QProcess* startPlainTor(const QString& torExe, const QString& dataDir);
// A Python program listening on 127.0.0.1:port; returns once it listens, or null.
QProcess* startPythonListener(quint16 port);
// Kills the process by its id, waits for it and deletes it.
void stop(QProcess* process);

// Stops a started process (or nothing) when the scope ends.
struct ProcessStopper
{
    QProcess* process;
    ~ProcessStopper() { stop(process); }
};

// A scripted Tor control server (tests/tor/fakecontrol) whose listening socket
// belongs to a process that runs the built bundle's verified tor, so that the
// control session's peer check accepts it. Steps are JSON arrays, see server.py.
class FakeControl
{
public:
    FakeControl() = default;
    ~FakeControl();
    FakeControl(const FakeControl&) = delete;
    FakeControl& operator=(const FakeControl&) = delete;

    bool start(const QString& socketPath, const QByteArray& scriptJson);
    qint64 pid() const;
    // The lines the server received, and "closed" for each connection that ended.
    QStringList received() const;

private:
    QProcess* m_process = nullptr;
    QString m_dir;
};

} // namespace TorFixture
