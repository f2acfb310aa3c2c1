/*
 * Prepares and opens the program's four storage kinds with fixed credentials. write() builds a
 * store's file from a list of names, and the constructor opens it the way the window does. After
 * that, entries(), add() and error() forward to whichever single store was made. The static
 * helpers name the files, find leftover save and lock files, and wipe the data folder between
 * tests.
 */
#include "openstore.h"

#include "storage/bookmarkstore.h"
#include "storage/cryptobox.h"
#include "storage/passwordstore.h"
#include "storage/privatepaths.h"
#include "storage/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

void fillKey(SecureKey& key)
{
    // Thirty-two copies of one byte, the same on every call, so a file sealed by write() opens
    // again in the constructor.
    key.assign(QByteArray(32, 'k').constData(), 32);
}

QString bookmarksJson()
{
    return PrivatePaths::dataDir() + QStringLiteral("/bookmarks.json");
}

QString urlOf(const QString& name)
{
    return QStringLiteral("https://%1.test/").arg(name);
}

} // namespace

const char* OpenStore::name(Kind kind)
{
    switch (kind) {
    case Vault:
        return "vault";
    case SealedSettings:
        return "sealed settings";
    case SealedBookmarks:
        return "sealed bookmarks";
    case PlainBookmarks:
        return "plain bookmarks";
    }
    // Reached only for a value outside the enum.
    return "";
}

QString OpenStore::password()
{
    return QStringLiteral("correct horse");
}

QString OpenStore::dataFile(Kind kind)
{
    const QString dir = PrivatePaths::dataDir();
    switch (kind) {
    case Vault:
        return dir + QStringLiteral("/vault.bin");
    case SealedSettings:
        return dir + QStringLiteral("/settings.bin");
    case SealedBookmarks:
        return dir + QStringLiteral("/bookmarks.bin");
    case PlainBookmarks:
        break;
    }
    // Plain bookmarks live in bookmarks.json, the same path the constructor hands to BookmarkStore
    // for both bookmark kinds.
    return bookmarksJson();
}

bool OpenStore::write(Kind kind, const QStringList& entries)
{
    const QString path = dataFile(kind);
    PrivatePaths::makePrivateDir(PrivatePaths::dataDir());
    // Removing the old file first makes the write start from nothing rather than from what an
    // earlier test left.
    QFile::remove(path);
    SecureKey key;
    fillKey(key);
    if (kind == Vault) {
        PasswordStore store(path, true);
        if (!store.create(password())) return false;
        for (const QString& host : entries)
            if (!store.upsert({host, QStringLiteral("u"), QStringLiteral("p")})) return false;
        return true;
    }
    if (kind == SealedSettings) {
        // Names are joined one per line, e.g. {"a","b"} gives filterExtra "a\nb".
        const QJsonObject o{{QStringLiteral("filterExtra"), entries.join(QLatin1Char('\n'))}};
        return CryptoBox::writeAtomic(
            path, CryptoBox::sealFile(key, "vesk/settings", QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    QJsonArray rows;
    for (const QString& title : entries)
        rows.append(QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("url"), urlOf(title)}});
    // The plain file is indented JSON; the sealed ones are compact JSON passed through sealFile.
    if (kind == PlainBookmarks) return CryptoBox::writeAtomic(path, QJsonDocument(rows).toJson());
    return CryptoBox::writeAtomic(
        path, CryptoBox::sealFile(key, "vesk/bookmarks", QJsonDocument(rows).toJson(QJsonDocument::Compact)));
}

QStringList OpenStore::strayFiles()
{
    static const QRegularExpression stray(QStringLiteral(
        R"(^(vault\.bin|settings\.bin|bookmarks\.json|bookmarks\.bin|VeskBrowser\.conf)(\.[A-Za-z0-9]{6}|\.lock)$)"));
    QStringList found;
    const QString data = PrivatePaths::dataDir();
    // Both the data folder and the folder that holds it are searched.
    for (const QString& dir : {data, QFileInfo(data).absolutePath()}) {
        const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (stray.match(name).hasMatch()) found << name;
    }
    return found;
}

void OpenStore::reset()
{
    const QString data = PrivatePaths::dataDir();
    ::chmod(QFile::encodeName(data).constData(), 0700);
    QDir(QFileInfo(data).absolutePath()).removeRecursively();
}

OpenStore::OpenStore(Kind k) : kind(k)
{
    SecureKey key;
    fillKey(key);
    switch (kind) {
    case Vault:
        vault = std::make_unique<PasswordStore>(dataFile(Vault), true);
        open = vault->unlock(password());
        break;
    case SealedSettings:
        settings = std::make_unique<SettingsStore>();
        record = settings->load();
        // The settings count as open when unlockSensitive accepts the fixed key for the loaded
        // record.
        open = settings->unlockSensitive(key, record);
        break;
    case SealedBookmarks:
        bookmarks = std::make_unique<BookmarkStore>(bookmarksJson());
        bookmarks->unlock(key, true);
        // Open means unlocked with no Link error.
        open = !bookmarks->isLocked() && bookmarks->error() != StoreError::Link;
        break;
    case PlainBookmarks:
        bookmarks = std::make_unique<BookmarkStore>(bookmarksJson());
        // The list is discarded; only the error left after reading decides whether the store
        // counts as open.
        bookmarks->all();
        open = bookmarks->error() != StoreError::Link;
        break;
    }
}

OpenStore::~OpenStore() = default;

QStringList OpenStore::entries() const
{
    QStringList names;
    if (vault) {
        for (const SavedLogin& login : vault->all())
            names << login.host;
    } else if (settings) {
        // A closed settings store lists nothing; otherwise empty lines are skipped, so an empty
        // filterExtra gives an empty list rather than one empty name.
        if (open) names = record.filterExtra.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } else {
        for (const Bookmark& b : bookmarks->all())
            names << b.title;
    }
    return names;
}

bool OpenStore::add(const QString& name)
{
    if (vault) return vault->upsert({name, QStringLiteral("u"), QStringLiteral("p")});
    if (settings) {
        // Appends to the current list and saves the whole record, e.g. "a" plus "b" stores "a\nb".
        record.filterExtra = (entries() << name).join(QLatin1Char('\n'));
        return settings->save(record);
    }
    return bookmarks->add({name, urlOf(name)});
}

StoreError OpenStore::error() const
{
    // Exactly one of the three pointers is set for each kind, so this reaches the store the
    // constructor made.
    if (vault) return vault->error();
    if (settings) return settings->error();
    return bookmarks->error();
}
