// Arbitrary bytes as a sealed file and as a bare sealed box: nothing may crash,
// and nothing may open, since the key is fresh and random in every run.
#include "storage/cryptobox.h"
#include "storage/securekey.h"

#include <cstdint>
#include <cstdlib>

namespace {

SecureKey& fuzzKey()
{
    static SecureKey key;
    if (key.isEmpty()) {
        unsigned char* p = key.resize(CryptoBox::kKeyLength);
        if (!p || !CryptoBox::randomBytes(p, CryptoBox::kKeyLength)) std::abort();
    }
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SecureKey& key = fuzzKey();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray out;

    CryptoBox::isSealedFile(bytes);
    if (CryptoBox::openFile(key, "vesk/settings", bytes, &out)) std::abort();
    if (CryptoBox::openFile(key, "vesk/bookmarks", bytes, &out)) std::abort();
    if (CryptoBox::open(key, bytes, QByteArray(), &out)) std::abort();
    if (CryptoBox::open(key, bytes, bytes.left(7), &out)) std::abort();

    // And the other way round: whatever is sealed opens to the same bytes.
    const QByteArray label = bytes.left(size % 256);
    const QByteArray file = CryptoBox::sealFile(key, label, bytes);
    if (file.isEmpty() != label.isEmpty()) std::abort();
    if (!file.isEmpty() && (!CryptoBox::openFile(key, label, file, &out) || out != bytes)) std::abort();
    return 0;
}
