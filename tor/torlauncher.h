#pragma once

#include "tor/torintegrity.h"

#include <QProcessEnvironment>
#include <QString>

class QProcess;

// Starts the verified bundle's tor with a fresh private data folder and waits
// until its SOCKS port is held by the verified tor. Returns the process (no
// parent; the caller stops and deletes it) or null with the error text set and
// no tor left running. Takes the TorStartLock (re-entrantly, so the Onionize
// start-up can hold it from its own port check) and refuses when the port is
// no longer free once the lock is held.
QProcess* startBundledTor(const TorIntegrity::Result& result, QString* error);

// The environment every run of the bundle's tor gets: nothing preloaded or
// audited, and the bundle's own libraries first.
QProcessEnvironment torProcessEnvironment(const QString& bundleDir);
