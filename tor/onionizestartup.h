#pragma once

#include <QString>

class QProcess;

// What the Onionize start-up hands back to the process entry: the Tor client
// this process started (null when it reused one or failed), and a refusal text
// that is empty when the window may open. Showing a refusal is the caller's.
struct OnionizeStartup
{
    QProcess* torProcess = nullptr;
    QString refusal;
};

// Verifies the Tor folder, checks the SOCKS port's owner, and reuses or starts Tor.
OnionizeStartup runOnionizeStartup();
