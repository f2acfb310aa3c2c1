#pragma once

#include "storage/securekey.h"
#include "storage/storeerror.h"
#include "storage/vesksettings.h"

#include <QSettings>

// The plain settings file, and (once the vault is known) the sealed settings.bin
// that holds the five sensitive settings.
class SettingsStore : public QSettings
{
public:
    SettingsStore();

    VeskSettings load() const;
    // False when something could not be written: the plain file, or
    // settings.bin while its key is known. error() says why.
    bool save(const VeskSettings& settings);
    StoreError error() const { return lastError; }

    QString sealedPath() const { return sealedFile; }
    bool hasSealed() const;

    // The sealed half: the five sensitive settings in settings.bin under a key
    // from the vault.
    bool writeSealed(const VeskSettings& settings);
    bool unlockSensitive(const SecureKey& key, VeskSettings& settings);
    bool lockSensitive(VeskSettings& settings);
    void removeSensitiveKeys();

    static const QStringList& sensitiveKeys();

private:
    bool writeSealedLocked(const VeskSettings& settings);
    void removeLeftovers();
    void syncPlain();

    QString sealedFile;
    SecureKey sealedKey;
    // The five values as this window last read or wrote them: a value that still
    // equals its baseline was not changed here, so another process's newer
    // value in settings.bin wins over it.
    QStringList baseline;
    StoreError lastError = StoreError::None;
};
