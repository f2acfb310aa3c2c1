#pragma once

#include <QVarLengthArray>
#include <QtGlobal>

// The filter's hash of host names. It runs from a name's last byte to its
// first, so one pass over a request's host gives the hash of every parent
// domain on the way: after the last k bytes, finish(state, k) is the hash of
// the k-byte suffix. FNV-1a, then MurmurHash3's final mix with the length.
namespace HostHash {

constexpr quint64 kSeed = 0xcbf29ce484222325ull;

inline quint64 step(quint64 h, char c)
{
    return (h ^ uchar(c)) * 0x100000001b3ull;
}

inline quint64 finish(quint64 h, qsizetype length)
{
    h ^= quint64(length) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

inline quint64 of(const char* name, qsizetype length)
{
    quint64 h = kSeed;
    for (qsizetype i = length - 1; i >= 0; --i)
        h = step(h, name[i]);
    return finish(h, length);
}

// A host and each of its parent domains ("a.b.c", "b.c", "c"), as the suffixes of
// the name that start it or follow a dot, shortest first, each with its hash.
// A filter decision hashes the request's host once and looks up every list with it.
struct Level
{
    qsizetype at; // where the suffix starts in the name
    quint64 hash;
};
using Levels = QVarLengthArray<Level, 16>;

inline void levelsOf(const char* name, qsizetype length, Levels& levels)
{
    // (clear() would call QVarLengthArray's out-of-line reallocation, for every request.)
    while (!levels.isEmpty())
        levels.removeLast();
    quint64 h = kSeed;
    for (qsizetype i = length - 1; i >= 0; --i) {
        h = step(h, name[i]);
        if (i > 0 && name[i - 1] != '.') continue;
        levels.append({i, finish(h, length - i)});
    }
}

} // namespace HostHash
