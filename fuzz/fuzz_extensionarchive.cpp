// Arbitrary bytes as an extension package: nothing may crash, and nothing may
// be written outside the destination folder.
#include "browser/extensionarchive.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir parent;
    const QString out = parent.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    ExtensionArchive::extractData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), out);

    // Only the destination may have gained anything.
    const QStringList beside = QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("out")}) std::abort();
    QDir(out).removeRecursively();
    return 0;
}
