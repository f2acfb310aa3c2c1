#include "storage/bookmarkstore.h"

#include "storage/cryptobox.h"
#include "storage/datalock.h"
#include "storage/privatepaths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QByteArray kSealedLabel = QByteArrayLiteral("vesk/bookmarks");

QByteArray toJson(const QList<Bookmark>& list, QJsonDocument::JsonFormat format)
{
    QJsonArray rows;
    for (const Bookmark& b : list)
        rows.append(QJsonObject{{QStringLiteral("title"), b.title}, {QStringLiteral("url"), b.url}});
    return QJsonDocument(rows).toJson(format);
}

// The bookmarks of a JSON text; *isList tells whether it was a list at all.
QList<Bookmark> fromJson(const QByteArray& bytes, bool* isList = nullptr)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (isList) *isList = doc.isArray();
    QList<Bookmark> list;
    const QJsonArray rows = doc.array();
    for (const QJsonValue& row : rows) {
        const QJsonObject o = row.toObject();
        list.append(Bookmark{o.value(QLatin1String("title")).toString(), o.value(QLatin1String("url")).toString()});
    }
    return list;
}

bool containsUrl(const QList<Bookmark>& list, const QString& url)
{
    for (const Bookmark& b : list)
        if (b.url == url) return true;
    return false;
}

} // namespace

BookmarkStore::BookmarkStore(const QString& path)
    : jsonPath(path), sealedPath(QFileInfo(path).absolutePath() + QStringLiteral("/bookmarks.bin"))
{
    // The folder is made by the first write, as for the vault.
    PrivatePaths::restrictFile(jsonPath);
    PrivatePaths::restrictFile(sealedPath);
    DataLock::removeAbandoned(sealedPath, {jsonPath, sealedPath});
}

bool BookmarkStore::isEncrypted() const
{
    return PrivatePaths::occupied(sealedPath);
}

// A link in place of either file is refused and reported, never followed.
bool BookmarkStore::linked() const
{
    if (!PrivatePaths::isForeignEntry(jsonPath) && !PrivatePaths::isForeignEntry(sealedPath)) return false;
    lastError = StoreError::Link;
    return true;
}

bool BookmarkStore::isLocked() const
{
    return !loaded && isEncrypted();
}

QList<Bookmark> BookmarkStore::all() const
{
    if (loaded) return bookmarks;
    if (isEncrypted() || linked()) return QList<Bookmark>();
    return readJson();
}

QList<Bookmark> BookmarkStore::readJson(bool* unreadable) const
{
    if (unreadable) *unreadable = false;
    bool opened = false;
    const QByteArray bytes = CryptoBox::readAll(jsonPath, &opened);
    // An empty file holds nothing to lose; anything else must be a list.
    if (!opened || bytes.trimmed().isEmpty()) return QList<Bookmark>();
    bool isList = false;
    const QList<Bookmark> list = fromJson(bytes, &isList);
    if (unreadable) *unreadable = !isList;
    return list;
}

// A bookmarks.json that is not a list is kept as a backup before anything
// replaces or moves it; false when that backup cannot be made.
bool BookmarkStore::keepUnreadablePlain()
{
    bool unreadable = false;
    readJson(&unreadable);
    if (!unreadable) return true;
    if (!CryptoBox::backupMove(jsonPath, QStringLiteral(".unreadable.bak")).isEmpty()) return true;
    lastError = StoreError::WriteFailed;
    return false;
}

bool BookmarkStore::writeJson(const QList<Bookmark>& list)
{
    return CryptoBox::writeAtomic(jsonPath, toJson(list, QJsonDocument::Indented), &lastError);
}

bool BookmarkStore::writeBin(const QList<Bookmark>& list)
{
    if (key.isEmpty()) return false;
    QByteArray json = toJson(list, QJsonDocument::Compact);
    const QByteArray file = CryptoBox::sealFile(key, kSealedLabel, json);
    CryptoBox::wipe(json);
    return !file.isEmpty() && CryptoBox::writeAtomic(sealedPath, file, &lastError);
}

bool BookmarkStore::write(const QList<Bookmark>& list)
{
    bool ok = false;
    if (loaded && isEncrypted()) {
        ok = writeBin(list);
    } else {
        ok = keepUnreadablePlain() && writeJson(list);
    }
    if (!ok) return false;
    // Every caller holds the data lock.
    CryptoBox::removeSaveLeftovers(jsonPath);
    CryptoBox::removeSaveLeftovers(sealedPath);
    if (loaded) {
        bookmarks = list;
        knownStamp = backingStamp();
    }
    return true;
}

QByteArray BookmarkStore::backingStamp() const
{
    const bool sealed = isEncrypted();
    bool opened = false;
    const QByteArray bytes = CryptoBox::readAll(sealed ? sealedPath : jsonPath, &opened);
    return (sealed ? QByteArrayLiteral("bin:") : QByteArrayLiteral("json:")) + DataLock::stamp(bytes, opened);
}

// The list a change starts from. While loaded, a save of another process since
// this one read the file is taken in first; a sealed file this key cannot open
// is left alone.
bool BookmarkStore::startList(QList<Bookmark>& list)
{
    if (!loaded) {
        if (isEncrypted()) return false;
        list = readJson();
        return true;
    }
    if (backingStamp() != knownStamp) {
        if (isEncrypted()) {
            QByteArray plain;
            if (!CryptoBox::openFile(key, kSealedLabel, CryptoBox::readAll(sealedPath), &plain)) return false;
            bookmarks = fromJson(plain);
            CryptoBox::wipe(plain);
        } else {
            bookmarks = readJson();
        }
        knownStamp = backingStamp();
    }
    list = bookmarks;
    return true;
}

bool BookmarkStore::add(const Bookmark& bookmark)
{
    lastError = StoreError::None;
    if (linked()) return false;
    DataLock guard(sealedPath);
    lastError = guard.failure();
    QList<Bookmark> list;
    if (!guard.held() || !startList(list)) return false;
    if (containsUrl(list, bookmark.url)) return true;
    list.append(bookmark);
    return write(list);
}

bool BookmarkStore::removeUrl(const QString& url)
{
    lastError = StoreError::None;
    if (linked()) return false;
    DataLock guard(sealedPath);
    lastError = guard.failure();
    QList<Bookmark> list;
    if (!guard.held() || !startList(list)) return false;
    list.erase(std::remove_if(list.begin(), list.end(), [&url](const Bookmark& b) { return b.url == url; }),
               list.end());
    return write(list);
}

void BookmarkStore::unlock(const SecureKey& newKey, bool seal)
{
    key.assign(newKey.data(), newKey.size());
    bookmarks.clear();
    loaded = false;
    knownStamp.clear();
    lastError = StoreError::None;
    if (linked()) {
        key.clear();
        return;
    }
    // Reading needs no lock, since every write is a rename; converting does.
    // Without it (a read-only folder, or a holder stuck elsewhere) the files are
    // read and left as they are.
    DataLock guard(sealedPath);
    const bool canWrite = guard.held();
    lastError = guard.failure();

    if (isEncrypted()) {
        QByteArray plain;
        if (CryptoBox::openFile(key, kSealedLabel, CryptoBox::readAll(sealedPath), &plain)) {
            bool isList = false;
            bookmarks = fromJson(plain, &isList);
            if (isList && canWrite) CryptoBox::removeBackups(jsonPath + QStringLiteral(".plain.bak"));
            CryptoBox::wipe(plain);
        } else if (!canWrite || CryptoBox::backupMove(sealedPath, QStringLiteral(".unreadable.bak")).isEmpty()) {
            // It cannot be kept aside: write nothing and stay locked.
            key.clear();
            return;
        }
    }

    // A plain file that is not a list must be kept before it is merged away.
    if (canWrite && !keepUnreadablePlain()) {
        key.clear();
        bookmarks.clear();
        return;
    }
    const bool plainExisted = PrivatePaths::occupied(jsonPath);
    if (plainExisted) {
        for (const Bookmark& b : readJson())
            if (!containsUrl(bookmarks, b.url)) bookmarks.append(b);
    }
    loaded = true;

    if (!canWrite) {
        knownStamp = backingStamp();
        return;
    }
    if (seal) {
        if (plainExisted) {
            if (writeBin(bookmarks)) CryptoBox::backupMove(jsonPath, QStringLiteral(".plain.bak"));
        } else if (!isEncrypted()) {
            writeBin(bookmarks);
        }
    } else if (isEncrypted()) {
        if (writeJson(bookmarks)) CryptoBox::backupMove(sealedPath, QStringLiteral(".bak"));
    }
    CryptoBox::removeSaveLeftovers(jsonPath);
    CryptoBox::removeSaveLeftovers(sealedPath);
    knownStamp = backingStamp();
}

void BookmarkStore::lock()
{
    key.clear();
    bookmarks.clear();
    loaded = false;
    knownStamp.clear();
}
