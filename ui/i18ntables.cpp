/*
 * Reads one language's interface texts from a compiled-in JSON resource and checks their shape.
 * forLanguage() opens :/i18n/<code>.json for the five known codes and passes the bytes to parse().
 * parse() accepts only an array of two-string arrays with non-empty keys. Any fault gives an empty
 * table, and the reason is written only when the caller passed an error pointer.
 */
#include "ui/i18ntables.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace {

// Lets every caller pass a null error pointer.
void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

} // namespace

namespace I18nTables {

Table parse(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(
            error,
            QStringLiteral("not valid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
        return {};
    }
    if (!doc.isArray()) {
        setError(error, QStringLiteral("not a JSON array of [key, text] pairs"));
        return {};
    }
    const QJsonArray pairs = doc.array();
    Table table;
    table.reserve(pairs.size());
    // All or nothing: one bad entry throws away the entries already read.
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const QJsonArray pair = pairs.at(i).toArray();
        // toArray() on a non-array gives an empty array, so a bare string fails the size check;
        // empty texts pass, and only keys must be non-empty.
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString() || pair.at(0).toString().isEmpty()) {
            // Entries are counted from 1 in the message, so the third element is reported as entry
            // 3.
            setError(error, QStringLiteral("entry %1 is not a [key, text] pair of strings").arg(i + 1));
            return {};
        }
        table.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return table;
}

Table forLanguage(const QString& code, QString* error)
{
    static const QStringList known{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                   QStringLiteral("it"), QStringLiteral("zh")};
    if (!known.contains(code)) return {};
    const QString path = QStringLiteral(":/i18n/") + code + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, path + QStringLiteral(": ") + file.errorString());
        return {};
    }
    QString why;
    Table table = parse(file.readAll(), &why);
    // An empty array parses without error, so it is reported here as having no texts.
    if (table.isEmpty())
        setError(error, path + QStringLiteral(": ") + (why.isEmpty() ? QStringLiteral("no texts") : why));
    return table;
}

} // namespace I18nTables
