/*
 * Keeps one extension's storage.local items as a JSON object, loaded from the file at
 * construction, and answers the get, set, remove and clear requests of its pages. handle() parses
 * the page's argument, dispatches on the operation name and turns the outcome into a compact JSON
 * reply. Every change first builds the next object from a copy of items. save() then measures it
 * against kMaxBytes and writes it to the file when there is a path. Only after that does it
 * replace items, so a refused or failed change leaves the in-memory store as it was.
 */
#include "browser/extensionstorage.h"

#include "storage/cryptobox.h"
#include "storage/privatepaths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A string gives one key and an array gives its string elements, skipping the others. Any other
// value gives no keys, because toArray() of a non-array is empty.
QStringList keysOf(const QJsonValue& keys)
{
    if (keys.isString()) return {keys.toString()};
    QStringList out;
    for (const QJsonValue& key : keys.toArray())
        if (key.isString()) out << key.toString();
    return out;
}

} // namespace

ExtensionStorage::ExtensionStorage(const QString& file) : path(file)
{
    if (path.isEmpty()) return;
    const QByteArray bytes = CryptoBox::readAll(path);
    // A file over the limit, or one that is not a JSON object, leaves the store empty, since
    // object() of a failed parse is empty.
    if (bytes.size() <= kMaxBytes) items = QJsonDocument::fromJson(bytes).object();
}

QJsonObject ExtensionStorage::get(const QJsonValue& keys) const
{
    // Null or undefined returns the whole store.
    if (keys.isNull() || keys.isUndefined()) return items;
    QJsonObject out;
    if (keys.isObject()) {
        const QJsonObject defaults = keys.toObject();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            out.insert(it.key(), items.contains(it.key()) ? items.value(it.key()) : it.value());
        return out;
    }
    // Keys that are not stored are left out of the reply rather than given as null.
    for (const QString& key : keysOf(keys))
        if (items.contains(key)) out.insert(key, items.value(key));
    return out;
}

bool ExtensionStorage::set(const QJsonValue& values, QString* error)
{
    if (!values.isObject()) {
        if (error) *error = QStringLiteral("storage.local.set takes an object");
        return false;
    }
    // Works on a copy so that items changes only if save() succeeds.
    QJsonObject next = items;
    const QJsonObject given = values.toObject();
    for (auto it = given.begin(); it != given.end(); ++it)
        next.insert(it.key(), it.value());
    return save(next, error);
}

bool ExtensionStorage::remove(const QJsonValue& keys, QString* error)
{
    QJsonObject next = items;
    // An argument that names no key removes nothing, yet the file is still rewritten.
    for (const QString& key : keysOf(keys))
        next.remove(key);
    return save(next, error);
}

bool ExtensionStorage::clear(QString* error)
{
    return save(QJsonObject(), error);
}

bool ExtensionStorage::save(const QJsonObject& next, QString* error)
{
    const QByteArray bytes = QJsonDocument(next).toJson(QJsonDocument::Compact);
    // The limit applies to the compact form of the whole store after the change, not to the change
    // alone.
    if (bytes.size() > kMaxBytes) {
        if (error) *error = QStringLiteral("storage.local is full");
        return false;
    }
    // Without a path the store lives only in memory.
    if (!path.isEmpty()) {
        PrivatePaths::makePrivateDir(QFileInfo(path).absolutePath());
        if (!CryptoBox::writeAtomic(path, bytes)) {
            if (error) *error = QStringLiteral("storage.local could not be written");
            return false;
        }
    }
    items = next;
    return true;
}

QByteArray ExtensionStorage::handle(const QString& op, const QByteArray& argument)
{
    QJsonParseError parseError;
    // Wrapped so that a bare string or null parses as well.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + argument + "]", &parseError);
    // The brackets let a bare value through: "a" parses as ["a"] and gives the string a. An empty
    // argument gives [], and "1,2" gives two elements; both leave arg null, so get returns
    // everything and set fails.
    const QJsonValue arg = doc.isArray() && doc.array().size() == 1 ? doc.array().first() : QJsonValue();
    QString error;
    QJsonObject reply;
    if (parseError.error != QJsonParseError::NoError)
        error = QStringLiteral("the argument is not JSON");
    else if (op == QLatin1String("get"))
        reply.insert(QStringLiteral("items"), get(arg));
    else if (op == QLatin1String("set"))
        set(arg, &error);
    else if (op == QLatin1String("remove"))
        remove(arg, &error);
    else if (op == QLatin1String("clear"))
        clear(&error);
    else
        error = QStringLiteral("unknown storage operation");
    // Any error replaces the reply, so a successful set, remove or clear answers {}.
    if (!error.isEmpty()) reply = QJsonObject{{QStringLiteral("error"), error}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
