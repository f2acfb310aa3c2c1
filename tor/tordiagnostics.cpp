#include "tor/tordiagnostics.h"

#include <cstdio>

// Until the Tor folder can be verified, both reports say so and fail.
namespace TorDiagnostics {

int bundleReport()
{
    std::fputs("Tor bundle verification is not available in this build.\n", stdout);
    return 1;
}

int circuitReport(const QString&, const QString&)
{
    std::fputs("circuit unknown: Tor support is not available in this build.\n", stdout);
    return 1;
}

} // namespace TorDiagnostics
