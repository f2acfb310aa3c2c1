/*
 * Decides at start-up whether Onionize may open its window. It verifies the Tor bundle and takes
 * the start lock. It then reuses a verified Tor on the SOCKS port, refuses a foreign one, or
 * starts the bundled Tor. A failure returns at once with a refusal text, and a Tor process started
 * here goes back to the caller.
 */
#include "tor/onionizestartup.h"

#include "tor/startupnote.h"
#include "tor/torintegrity.h"
#include "tor/torlauncher.h"
#include "tor/torsocksport.h"
#include "tor/torstartlock.h"

#include <cstdio>

OnionizeStartup runOnionizeStartup()
{
    using TorIntegrity::PortState;
    OnionizeStartup startup;

    startupNote(QStringLiteral("tor: verify"));
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    const bool passed = result.status == TorIntegrity::Status::Passed;
    startupNote(QStringLiteral("tor: verify ") + (passed ? QStringLiteral("ok") : TorIntegrity::describe(result)));
    // A failed check ends here, before the lock or the port is touched.
    if (!passed) {
        startup.refusal = TorIntegrity::describe(result);
        return startup;
    }

    // Held from the port check until tor is up or refused, so that a second
    // Onionize process starting at the same moment waits and then reuses ours.
    TorStartLock lock;
    if (!lock.isHeld()) {
        startup.refusal = lock.error();
        return startup;
    }

    QString detail;
    switch (TorIntegrity::socksPortState(result, &detail)) {
    case PortState::VerifiedTor:
        std::fprintf(stderr, "Vesk: reusing verified bundled tor on 127.0.0.1:%u\n", unsigned(kTorSocksPort));
        startupNote(QStringLiteral("tor: reuse"));
        break;
    case PortState::Foreign:
        // A port held by anything other than the verified Tor is refused with the detail that
        // socksPortState gave.
        startup.refusal = detail;
        startupNote(QStringLiteral("tor: foreign ") + detail);
        break;
    case PortState::Free:
        startupNote(QStringLiteral("tor: start"));
        startup.torProcess = startBundledTor(result, &startup.refusal);
        startupNote(startup.refusal.isEmpty() ? QStringLiteral("tor: started")
                                              : QStringLiteral("tor: start failed ") + startup.refusal);
        break;
    }
    return startup;
}
