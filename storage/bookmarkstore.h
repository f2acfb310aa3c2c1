#pragma once

#include "storage/securekey.h"
#include "storage/storeerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct Bookmark
{
    QString title;
    QString url;
};

// The bookmarks: plain in bookmarks.json, or sealed in bookmarks.bin under a
// key from the vault, as the setting lockBookmarks asks.
class BookmarkStore
{
public:
    explicit BookmarkStore(const QString& jsonPath);
    BookmarkStore(const BookmarkStore&) = delete;
    BookmarkStore& operator=(const BookmarkStore&) = delete;

    bool isEncrypted() const;
    bool isLocked() const;
    QList<Bookmark> all() const;
    bool add(const Bookmark& bookmark);
    bool removeUrl(const QString& url);

    void unlock(const SecureKey& key, bool seal);
    void lock();

    QString jsonFile() const { return jsonPath; }
    QString sealedFile() const { return sealedPath; }
    // Why the last read, unlock or change failed (None after a success).
    StoreError error() const { return lastError; }

private:
    QList<Bookmark> readJson(bool* unreadable = nullptr) const;
    bool writeJson(const QList<Bookmark>& list);
    bool writeBin(const QList<Bookmark>& list);
    bool write(const QList<Bookmark>& list);
    bool keepUnreadablePlain();
    bool startList(QList<Bookmark>& list);
    QByteArray backingStamp() const;
    bool linked() const;

    QString jsonPath;
    QString sealedPath;
    SecureKey key;
    QList<Bookmark> bookmarks;
    bool loaded = false;
    // The file behind the loaded list as this process last read or wrote it.
    QByteArray knownStamp;
    mutable StoreError lastError = StoreError::None;
};
