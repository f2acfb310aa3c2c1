/*
 * Unpacks a ZIP package, with or without a CRX header in front, into a folder, and finds the
 * folder that holds manifest.json. extractData finds the end-of-central-directory record and walks
 * the central directory entry by entry. For each file it checks the local header, copies or
 * inflates the data, and writes it under the destination. It returns Ok or the status of the first
 * failure, and files already written stay in place.
 */
#include "browser/extensionarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

namespace ExtensionArchive {
namespace {

constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;

// Little-endian reads; callers check the bounds first.
quint32 u16(const QByteArray& d, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8;
}

quint32 u32(const QByteArray& d, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The cleaned relative path of an entry, or empty when it could leave the destination.
QString safePath(const QString& name)
{
    // Backslashes count as separators, and absolute paths and any ':' are rejected. A path that
    // cleans to the root or above it is rejected too: "a/../../x" cleans to "../x" and gives
    // empty.
    const QString path = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char(':'))) return QString();
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String(".") || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")) ||
        clean.startsWith(QLatin1Char('/')))
        return QString();
    return clean;
}

bool inflateRaw(const char* in, qint64 inSize, QByteArray* out, qint64 outSize)
{
    out->resize(outSize);
    z_stream stream{};
    // Window bits of -15 select raw deflate with no header, as ZIP stores it.
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream.avail_in = uInt(inSize);
    stream.next_out = reinterpret_cast<Bytef*>(out->data());
    stream.avail_out = uInt(outSize);
    const int status = inflate(&stream, Z_FINISH);
    const qint64 produced = qint64(stream.total_out);
    inflateEnd(&stream);
    // The entry must end exactly at its declared size. Data that would go past the buffer leaves
    // the stream unfinished, and data that ends short leaves produced below outSize; both fail.
    return status == Z_STREAM_END && produced == outSize;
}

int writeFile(const QString& target, const QByteArray& content)
{
    // Parent folders are made first, because a package need not list folder entries.
    if (!QDir().mkpath(QFileInfo(target).path())) return WriteFailed;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return WriteFailed;
    return file.write(content) == content.size() ? Ok : WriteFailed;
}

} // namespace

int extract(const QString& package, const QString& destination)
{
    QFile file(package);
    // An oversized package is refused before anything is read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPackageBytes) return Unreadable;
    return extractData(file.readAll(), destination);
}

int extractData(const QByteArray& data, const QString& destination)
{
    // 22 bytes is the smallest end record the ZIP format allows.
    if (data.size() < 22) return Unreadable;

    // A CRX header's key, signature and header block are skipped, never checked.
    qint64 start = 0;
    if (data.startsWith("Cr24")) {
        // At least 22 bytes are present, so the header fields at 4, 8 and 12 are in bounds.
        // Version 3 gives one header length; version 2 gives a key length and a signature length.
        const quint32 version = u32(data, 4);
        if (version == 3)
            start = 12 + qint64(u32(data, 8));
        else if (version == 2)
            start = 16 + qint64(u32(data, 8)) + qint64(u32(data, 12));
        else
            return Unreadable;
        // The ZIP data after the header must still have room for an end record.
        if (start > data.size() - 22) return Malformed;
    }
    // A view, not a copy: the package may be hundreds of megabytes.
    const QByteArray zip = QByteArray::fromRawData(data.constData() + start, data.size() - start);
    const qint64 zipSize = zip.size();

    qint64 end = -1;
    // The search runs backwards from the last place an end record can start, over at most
    // kEndRecordSearch bytes, and the match nearest the end wins.
    for (qint64 at = zipSize - 22; at >= qMax<qint64>(0, zipSize - kEndRecordSearch); --at) {
        if (u32(zip, at) == kEndRecord) {
            end = at;
            break;
        }
    }
    if (end < 0) return Unreadable;

    // Offsets count from the start of zip, after any CRX header, and the directory must lie wholly
    // before the end record.
    const quint32 count = u16(zip, end + 10);
    const qint64 dirSize = u32(zip, end + 12);
    const qint64 dirOffset = u32(zip, end + 16);
    if (dirOffset + dirSize > end) return Malformed;
    if (count == 0) return Ok;

    const QString root = QDir::cleanPath(destination);
    qint64 total = 0;
    qint64 p = dirOffset;
    for (quint32 i = 0; i < count; ++i) {
        // Each central header has 46 fixed bytes, then the name, extra and comment fields. Flag
        // bit 0 marks an encrypted entry, which is refused.
        if (p + 46 > end || u32(zip, p) != kCentralHeader) return Malformed;
        const quint32 flags = u16(zip, p + 8);
        const quint32 method = u16(zip, p + 10);
        const qint64 packed = u32(zip, p + 20);
        const qint64 size = u32(zip, p + 24);
        const qint64 nameLength = u16(zip, p + 28);
        const qint64 extraLength = u16(zip, p + 30);
        const qint64 commentLength = u16(zip, p + 32);
        const quint32 attributes = u32(zip, p + 38);
        const qint64 local = u32(zip, p + 42);
        if (p + 46 + nameLength > end) return Malformed;
        if (flags & 1) return Malformed;
        const qint64 next = p + 46 + nameLength + extraLength + commentLength;

        // Unix symbolic links could point anywhere: never create them.
        if ((attributes & 0xF0000000u) == 0xA0000000u) {
            p = next;
            continue;
        }

        const QString name = QString::fromUtf8(zip.constData() + p + 46, int(nameLength));
        const bool folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString path = safePath(name);
        // One unsafe name stops the whole extraction.
        if (path.isEmpty()) return UnsafePath;
        const QString target = root + QLatin1Char('/') + path;

        if (folder) {
            if (!QDir().mkpath(target)) return WriteFailed;
            p = next;
            continue;
        }

        if (local + 30 > zipSize || u32(zip, local) != kLocalHeader) return Malformed;
        // The local header's own name and extra lengths set where the data starts; they may differ
        // from the central ones.
        const qint64 dataStart = local + 30 + u16(zip, local + 26) + u16(zip, local + 28);
        if (dataStart + packed > zipSize) return Malformed;
        // Checked before inflating, so the declared sizes bound what is allocated.
        total += size;
        if (total > kMaxUnpackedBytes) return Malformed;

        QByteArray content;
        // Only stored (0) and deflated (8) entries are accepted, and a stored entry's two sizes
        // must agree.
        if (method == 0) {
            if (packed != size) return Malformed;
            content = zip.mid(dataStart, packed);
        } else if (method == 8) {
            if (!inflateRaw(zip.constData() + dataStart, packed, &content, size)) return Malformed;
        } else {
            return Malformed;
        }
        const int written = writeFile(target, content);
        if (written != Ok) return written;
        p = next;
    }
    return Ok;
}

// The manifest may be at the top, or inside the only subfolder when a package was zipped with its
// folder. No subfolder, or more than one, gives empty.
QString manifestRoot(const QString& folder)
{
    const QDir dir(folder);
    if (dir.exists(QStringLiteral("manifest.json"))) return dir.absolutePath();
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    if (subfolders.size() == 1 && QDir(dir.filePath(subfolders.first())).exists(QStringLiteral("manifest.json")))
        return QDir(dir.filePath(subfolders.first())).absolutePath();
    return QString();
}

} // namespace ExtensionArchive
