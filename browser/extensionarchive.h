#pragma once

#include <QByteArray>
#include <QString>

// Unpacks extension packages: ZIP archives, and CRX files (a CRX header in
// front of a ZIP). Every entry path is checked before anything is written,
// symbolic links are skipped, and sizes are bounded, so a hostile package
// can neither write outside the destination nor exhaust memory.
namespace ExtensionArchive {

enum Result {
    Ok = 0,
    Unreadable = 1,  // cannot be read, too large, or neither ZIP nor CRX
    Malformed = 2,   // bad structure, encryption, unsupported method, bad sizes
    UnsafePath = 3,  // an entry would leave the destination
    WriteFailed = 4, // a folder or file below the destination could not be written
};

constexpr qint64 kMaxPackageBytes = 268435456;  // 256 MiB
constexpr qint64 kMaxUnpackedBytes = 536870912; // 512 MiB, all file entries together
constexpr qint64 kEndRecordSearch = 22 + 65535; // end record plus the longest comment

// Extracts the package file into an existing folder. Files written before a
// failure stay; the caller removes the folder on any non-zero result.
int extract(const QString& package, const QString& destination);
// The same for a package already in memory.
int extractData(const QByteArray& data, const QString& destination);

// The folder holding manifest.json: the folder itself, or its single subfolder.
QString manifestRoot(const QString& folder);

} // namespace ExtensionArchive
