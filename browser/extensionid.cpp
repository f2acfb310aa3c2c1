/*
 * Derives extension identifiers by hashing a decoded base64 key or a folder path with SHA-256 and
 * spelling the first 16 digest bytes as 32 letters, and checks that a string has that shape.
 */
#include "browser/extensionid.h"

#include <QCryptographicHash>

namespace {

// Two letters per byte, high nibble first: byte 0x3F gives 'a'+3 = 'd', then 'a'+15 = 'p'.
QString lettersOf(const QByteArray& data)
{
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256).left(16);
    QString id;
    id.reserve(32);
    for (char byte : digest) {
        const auto b = static_cast<unsigned char>(byte);
        id += QLatin1Char(char('a' + (b >> 4)));
        id += QLatin1Char(char('a' + (b & 0x0f)));
    }
    return id;
}

} // namespace

namespace ExtensionId {

QString fromKey(const QString& base64Key)
{
    const QString trimmed = base64Key.trimmed();
    // An empty result means "no usable key"; the caller then falls back to the path.
    if (trimmed.isEmpty() || trimmed.size() > 16384) return QString();
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A decoding error or empty key bytes also gives empty rather than a hash of nothing.
    if (!decoded || decoded.decoded.isEmpty()) return QString();
    return lettersOf(decoded.decoded);
}

QString fromPath(const QString& path)
{
    return lettersOf(path.toUtf8());
}

bool isValid(const QString& id)
{
    if (id.size() != 32) return false;
    for (QChar c : id)
        if (c < QLatin1Char('a') || c > QLatin1Char('p')) return false;
    return true;
}

} // namespace ExtensionId
