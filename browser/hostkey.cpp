/*
 * Hashes a HostKey's bytes eight at a time, then the zero-padded tail, with the length and Qt's
 * seed mixed in first.
 */
#include "browser/hostkey.h"

#include <cstring>

size_t qHash(const HostKey& key, size_t seed) noexcept
{
    const char* p = key.name.constData();
    size_t n = size_t(key.name.size());
    quint64 h = quint64(seed) ^ (quint64(n) * 0x9e3779b97f4a7c15ull);
    while (n >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    quint64 tail = 0;
    // Copies the zero to seven bytes left over; the rest of tail stays zero.
    std::memcpy(&tail, p, n);
    h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
    // Final avalanche (MurmurHash3's fmix64), so nearby names spread over the table.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h);
}
