#pragma once

#include "storage/storeerror.h"
#include "storage/vesksettings.h"

#include <QStringList>

#include <memory>

class BookmarkStore;
class PasswordStore;
class SettingsStore;

// One of the four stores of the data folder, opened as the window opens it (the
// vault with a fixed password, the sealed files with a fixed key), seen as a
// list of names: the vault's hosts, the bookmarks' titles, or the lines of the
// sealed filterExtra setting.
class OpenStore
{
public:
    enum Kind { Vault, SealedSettings, SealedBookmarks, PlainBookmarks };
    static constexpr Kind kKinds[] = {Vault, SealedSettings, SealedBookmarks, PlainBookmarks};
    static const char* name(Kind kind);
    static QString password();
    // The file that holds the store's entries.
    static QString dataFile(Kind kind);
    // Writes the store's file afresh with these entries.
    static bool write(Kind kind, const QStringList& entries);
    // Save copies and lock files left in the data folder or beside the plain settings file.
    static QStringList strayFiles();
    // Removes the data folder and the plain settings file.
    static void reset();

    explicit OpenStore(Kind kind);
    ~OpenStore();
    OpenStore(const OpenStore&) = delete;
    OpenStore& operator=(const OpenStore&) = delete;

    bool isOpen() const { return open; }
    QStringList entries() const;
    bool add(const QString& name);
    StoreError error() const;

private:
    Kind kind;
    bool open = false;
    std::unique_ptr<PasswordStore> vault;
    std::unique_ptr<SettingsStore> settings;
    VeskSettings record;
    std::unique_ptr<BookmarkStore> bookmarks;
};
