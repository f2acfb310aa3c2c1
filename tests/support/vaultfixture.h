#pragma once

#include "storage/vesksettings.h"

#include <QString>

#include <functional>

// Files and settings of the data folder for tests of the vault features.
namespace VaultFixture {

QString dataDir();
QString vaultPath();
// Removes the vault, the bookmarks, the sealed settings and their backups.
void resetData();
// The settings the next window loads: the defaults, changed by `change`.
void saveSettings(const std::function<void(VeskSettings&)>& change = {});

} // namespace VaultFixture
