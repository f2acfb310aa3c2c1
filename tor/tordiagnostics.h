#pragma once

#include <QString>

// The console reports of --verify-tor and --tor-circuit. Each returns the
// process's exit status; a QCoreApplication must exist.
namespace TorDiagnostics {

int bundleReport();
int circuitReport(const QString& host, const QString& checkAddress);

} // namespace TorDiagnostics
