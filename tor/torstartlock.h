#pragma once

#include <QString>

// An exclusive lock file in the runtime folder, held from the SOCKS port check
// until Tor is up or refused, so that two Onionize starts close together do not
// both see the port free and wipe each other's Tor data folder. Re-entrant
// within one process: an inner lock while an outer one is held succeeds at once.
class TorStartLock
{
public:
    explicit TorStartLock(int waitMs = 30000);
    ~TorStartLock();
    TorStartLock(const TorStartLock&) = delete;
    TorStartLock& operator=(const TorStartLock&) = delete;

    bool isHeld() const { return m_held; }
    QString error() const { return m_error; }

private:
    bool m_held = false;
    QString m_error;
};
