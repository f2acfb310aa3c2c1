#pragma once

#include <QString>

class QProcess;

// A private dbus-daemon on a socket in a temporary folder, standing in for
// both the system and the session bus of this process. start() must run
// before anything in the process first opens a bus connection.
class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon and points DBUS_SYSTEM_BUS_ADDRESS and
    // DBUS_SESSION_BUS_ADDRESS of this process at it.
    bool start();
    QString address() const { return busAddress; }

private:
    QProcess* daemon = nullptr;
    QString folder;
    QString busAddress;
};
