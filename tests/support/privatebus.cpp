/*
 * Runs a private dbus-daemon for the test process. start() writes a permissive session-type
 * configuration into a temporary folder, launches the daemon on a socket there, reads back its
 * address and exports it as both the system and the session bus address. The destructor stops the
 * daemon and deletes the folder.
 */
#include "privatebus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A session-type bus on which anyone may own any name and send anything: the
// test itself plays login1 and the screen saver.
const char kConfig[] = R"XML(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)XML";

} // namespace

PrivateBus::~PrivateBus()
{
    if (daemon) {
        daemon->terminate();
        // Terminate asks the daemon to exit; if it has not exited after three seconds it is
        // killed.
        if (!daemon->waitForFinished(3000)) daemon->kill();
        daemon->waitForFinished(3000);
        delete daemon;
    }
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

bool PrivateBus::start()
{
    QTemporaryDir dir;
    if (!dir.isValid()) return false;
    // The folder must outlive this local object; the destructor removes it.
    dir.setAutoRemove(false);
    folder = dir.path();
    const QString configPath = folder + QStringLiteral("/bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) return false;
    config.write(QString::fromLatin1(kConfig).arg(folder).toUtf8());
    config.close();

    daemon = new QProcess;
    daemon->setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon as this child process, and --print-address=1 writes its address to
    // standard output.
    daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath,
                                                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(5000)) return false;
    QByteArray line;
    // Reads until a full line arrives; five seconds without output end the wait, leaving an empty
    // or partial address.
    while (!line.contains('\n') && daemon->waitForReadyRead(5000))
        line += daemon->readAllStandardOutput();
    busAddress = QString::fromUtf8(line).trimmed();
    if (busAddress.isEmpty()) return false;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    return true;
}
