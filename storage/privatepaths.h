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
QSettings::Format settingsFormat();
void migrateOldWindowsSettings();

} // namespace PrivatePaths
