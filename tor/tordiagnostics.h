#pragma once

#include "tor/torcontrol.h"

#include <QString>

// The console reports of --verify-tor and --tor-circuit. Each returns the
// process's exit status; a QCoreApplication must exist.
namespace TorDiagnostics {

int bundleReport();
int circuitReport(const QString& host, const QString& checkAddress);
// The lines --tor-circuit prints for one query result.
QString circuitText(const TorControl::Circuit& circuit);

} // namespace TorDiagnostics
