#pragma once

#include "storage/bookmarkstore.h"
#include "storage/passwordstore.h"

#include <QByteArray>
#include <QList>
#include <QString>

class SettingsStore;
struct VeskSettings;

// The vault as a window uses it: the vault file and the bookmarks it may seal,
// the subkeys its master key hands to the sealed settings and the bookmarks,
// and copying the vault file out and in. It asks the user nothing: the window
// runs the prompts between the steps.
class VaultSession
{
public:
    // vault.bin and bookmarks.json in `folder`; `store` and `settings` are the
    // window's and outlive the session.
    VaultSession(const QString& folder, SettingsStore& store, VeskSettings& settings);
    VaultSession(const VaultSession&) = delete;
    VaultSession& operator=(const VaultSession&) = delete;

    PasswordStore& vault() { return vaultStore; }
    BookmarkStore& bookmarks() { return bookmarkStore; }

    // After an unlock: opens the sealed settings into the record under the
    // "vesk/settings" subkey; true when they were opened.
    bool openSettings();
    // Opens (and seals or unseals, as lockBookmarks asks) the bookmarks under
    // the "vesk/bookmarks" subkey while the vault is unlocked.
    void openBookmarks();
    // Forgets every key and decrypted value at once.
    void lock();

    // Copies the sealed vault file to `target`, replacing it only once the copy
    // is complete; never onto the vault itself.
    bool exportTo(const QString& target) const;

    // Import runs in steps, since the window asks the user in between:
    // readImport, then (after the user agreed and, for carryOver, unlocked)
    // backUp, lock, install, and after the next unlock carryOver or restore.
    enum class ImportError { None, NotAVault, SameFile };
    struct Import
    {
        QByteArray bytes;       // the vault file to put in place
        bool hadVault = false;  // a vault is there and will be replaced
        bool carryOver = false; // the old key seals bookmarks or settings: the new vault must be unlocked at once
        QList<Bookmark> kept;   // the bookmarks to seal again under the new key
        QString backup;         // the replaced vault's copy; empty when there was none
        ImportError error = ImportError::None;
    };
    Import readImport(const QString& source) const;
    // Keeps the bookmarks and copies the current vault aside; false when the
    // copy failed, and then nothing has changed.
    bool backUp(Import& import);
    // Writes the new vault; a failed write puts the old one back.
    bool install(const Import& import);
    // Puts back the vault that was there before the import (or none).
    bool restore(const Import& import);
    // Adds the kept bookmarks under the new vault's key.
    void carryOver(const Import& import);

    // Whether two paths name one file, also through links (symbolic or hard).
    static bool sameFile(const QString& a, const QString& b);

private:
    SettingsStore& store;
    VeskSettings& settings;
    PasswordStore vaultStore;
    BookmarkStore bookmarkStore;
};
