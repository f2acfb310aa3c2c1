// Arbitrary bytes as vault.bin, bookmarks.json and bookmarks.bin: nothing may
// crash, no vault may unlock and no sealed bookmark may load under a key that
// did not seal it.
#include "storage/bookmarkstore.h"
#include "storage/cryptobox.h"
#include "storage/passwordstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QString folder()
{
    // One folder for the whole process, in /dev/shm when writable so the writes stay in memory; it
    // is removed when the static is destroyed at exit.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/vesk-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/vesk-fuzz-XXXXXX"));
    return dir.path();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write would test other bytes than the input, so the run aborts instead.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
}

void clearFolder()
{
    QDir dir(folder());
    // Only files go, hidden ones included; the folder itself stays for the next run.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString dir = folder();

    put(dir + QStringLiteral("/vault.bin"), bytes);
    {
        PasswordStore vault(dir + QStringLiteral("/vault.bin"), true);
        if (vault.unlock(QStringLiteral("fuzz")) || !vault.all().isEmpty()) std::abort();
    }

    put(dir + QStringLiteral("/bookmarks.json"), bytes);
    {
        BookmarkStore plain(dir + QStringLiteral("/bookmarks.json"));
        plain.all();
    }
    // bookmarks.json must be gone before the sealed test, since unlock merges a readable plain
    // list into the loaded bookmarks and all() would then not be empty.
    clearFolder();

    put(dir + QStringLiteral("/bookmarks.bin"), bytes);
    {
        // Given the JSON path, the store derives bookmarks.bin from the same folder.
        BookmarkStore sealed(dir + QStringLiteral("/bookmarks.json"));
        SecureKey key;
        unsigned char* k = key.resize(CryptoBox::kKeyLength);
        if (!k || !CryptoBox::randomBytes(k, CryptoBox::kKeyLength)) std::abort();
        // The fresh random key never sealed these bytes, so whether unlock moves the file aside or
        // stays locked, all() must come back empty.
        sealed.unlock(key, false);
        if (!sealed.all().isEmpty()) std::abort();
    }
    clearFolder();
    return 0;
}
