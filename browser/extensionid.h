#pragma once

#include <QString>

// Extension identifiers in the engine's format: 32 letters a to p, the first
// 128 bits of a SHA-256 digest written with a for 0 up to p for 15.
namespace ExtensionId {

// From the manifest's "key" (the base64 public key the extension was signed
// with), so that a packed extension keeps its identifier wherever it is
// installed; empty when the key is not valid base64.
QString fromKey(const QString& base64Key);
// From the folder the extension is installed in.
QString fromPath(const QString& path);
bool isValid(const QString& id);

} // namespace ExtensionId
