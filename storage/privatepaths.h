#pragma once

#include <QSettings>
#include <QString>

// Where the browser keeps its files, and owner-only folders and files.
namespace PrivatePaths {

QString dataDir();
QString runtimeDir();
bool makePrivateDir(const QString& path);
void restrictDir(const QString& path);
void restrictFile(const QString& path);
// Something (a file, a folder, a link, even a dangling one) is at this path.
bool occupied(const QString& path);
// Something other than a regular file of this user is at this path: a link, a
// folder, a device. Nothing of the data folder follows or overwrites such an entry.
bool isForeignEntry(const QString& path);
QSettings::Format settingsFormat();
void migrateOldWindowsSettings();

} // namespace PrivatePaths
