#pragma once

#include "storage/vesksettings.h"

#include <QSettings>

// The plain settings file, and (once the vault is known) the sealed settings.bin
// that holds the five sensitive settings.
class SettingsStore : public QSettings
{
public:
    SettingsStore();

    VeskSettings load() const;
    void save(const VeskSettings& settings);

    QString sealedPath() const { return sealedFile; }
    bool hasSealed() const;

    static const QStringList& sensitiveKeys();

private:
    QString sealedFile;
};
