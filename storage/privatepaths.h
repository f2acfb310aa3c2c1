#pragma once

#include <QSettings>
#include <QString>

// Where the browser keeps its files, and owner-only folders and files.
namespace PrivatePaths {

QString dataDir();
QString runtimeDir();
// A private folder in the runtime folder for this process alone, removed with
// everything in it when the process exits; empty when there is no runtime folder.
QString processScratchDir();
// For folders the web engine makes outside the data folder whatever it is
// asked: when the process exits, `path` is removed with its contents, and then
// its parents while they are empty, but only if `path` did not exist at the
// time of this call and no other process has a file in it open. Call before
// the engine can make it.
void removeAtExitIfNew(const QString& path);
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
