#pragma once

#include "storage/securekey.h"
#include "storage/storeerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct SavedLogin
{
    QString host;
    QString user;
    QString password;
};

// The saved logins in vault.bin, sealed under a master key that the master
// password unwraps. Also hands out subkeys of the master key for the sealed
// settings and bookmarks.
class PasswordStore
{
public:
    PasswordStore(const QString& vaultPath, bool lightKdf);
    ~PasswordStore();
    PasswordStore(const PasswordStore&) = delete;
    PasswordStore& operator=(const PasswordStore&) = delete;

    bool exists() const;
    static bool looksLikeVault(const QByteArray& bytes);
    QString path() const { return vaultPath; }

    bool unlock(const QString& password);
    bool create(const QString& password);
    void lock();
    bool isUnlocked() const { return unlocked; }
    bool changeMasterPassword(const QString& current, const QString& newPassword);

    QList<SavedLogin> all() const;
    bool upsert(const SavedLogin& login);
    bool removeHost(const QString& host);

    bool subkey(const QByteArray& info, SecureKey& out) const;

    // Why the last unlock, create or save failed (None after a success).
    StoreError error() const { return lastError; }

private:
    bool buildHeader(const QByteArray& password);
    bool persist();
    void wipeState();
    bool unlockV1(const QByteArray& file, const QByteArray& password);
    bool unlockV2(const QByteArray& file, const QByteArray& password);
    bool catchUpWithDisk();
    bool upgradeV1(const QByteArray& file);

    QString vaultPath;
    bool lightKdf = false;
    SecureKey masterKey;
    QByteArray header;
    QList<SavedLogin> logins;
    bool unlocked = false;
    // The vault file as this process last read or wrote it; another process's
    // save shows up as a different stamp.
    QByteArray knownStamp;
    StoreError lastError = StoreError::None;
};
