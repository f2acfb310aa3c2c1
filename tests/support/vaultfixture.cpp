/*
 * Gives tests the program's data folder, clears the vault-related files in it, and writes settings
 * through the real SettingsStore so that the next window loads them.
 */
#include "vaultfixture.h"

#include "storage/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace VaultFixture {

QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString vaultPath()
{
    return dataDir() + QStringLiteral("/vault.bin");
}

void resetData()
{
    QDir dir(dataDir());
    // Matches by name prefix, so backups such as vault* or settings.bin* go too; other files and
    // all subfolders stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(QLatin1String("vault")) || name.startsWith(QLatin1String("bookmarks")) ||
            name.startsWith(QLatin1String("settings.bin")))
            QFile::remove(dir.filePath(name));
}

void saveSettings(const std::function<void(VeskSettings&)>& change)
{
    VeskSettings s = VeskSettings::defaults();
    if (change) change(s);
    SettingsStore store;
    store.save(s);
    store.sync();
}

} // namespace VaultFixture
