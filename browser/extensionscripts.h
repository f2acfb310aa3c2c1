#pragma once

#include <QList>
#include <QString>

class QWebEngineScript;
struct ExtensionManifest;

// The page scripts that carry out an extension's content_scripts: each file
// its own script in the extension's world, behind a check of the page's
// address against the entry's patterns; style sheets as a style element
// added at document start.
namespace ExtensionScripts {

// The chrome.* shim applied to the extension's data, ready to run.
QString shim(const QString& id, const ExtensionManifest& manifest, const QString& uiLocale, bool withStorage);

QList<QWebEngineScript> build(const QString& id, const QString& folder, const ExtensionManifest& manifest,
                              const QString& uiLocale, quint32 world);

} // namespace ExtensionScripts
