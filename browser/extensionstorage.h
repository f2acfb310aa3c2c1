#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// chrome.storage.local of one extension: kept in memory, and with a file
// path also in that file, rewritten whole and atomically after each change.
class ExtensionStorage
{
public:
    // Bounds the whole store, as the engine bounds storage.local.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit ExtensionStorage(const QString& file = QString());

    // keys: null (everything), a key, a list of keys, or an object of keys
    // with the defaults to give for those not stored.
    QJsonObject get(const QJsonValue& keys) const;
    // False, with a reason, when the items are not an object, the store
    // would grow past kMaxBytes, or the file could not be written.
    bool set(const QJsonValue& items, QString* error = nullptr);
    bool remove(const QJsonValue& keys, QString* error = nullptr);
    bool clear(QString* error = nullptr);

    // One storage request of an extension page ("get", "set", "remove",
    // "clear" with its argument as JSON): the reply as JSON, {"items": ...}
    // or {"error": ...}.
    QByteArray handle(const QString& op, const QByteArray& argument);

private:
    bool save(const QJsonObject& next, QString* error);

    QString path;
    QJsonObject items;
};
