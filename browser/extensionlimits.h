#pragma once

#include <QStringList>

// The parts of an installed extension that this engine cannot run (a
// background page or service worker, request blocking, tabs, cookies, ...),
// read from its manifest.json, as translation keys ("ext.limit.*") in the
// order the row shows them. Empty when everything it declares can run.
QStringList extensionLimits(const QString& extensionFolder);
