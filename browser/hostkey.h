#pragma once

#include <QByteArray>
#include <QSet>

// A host name in its ASCII form as the key of the filter's hash tables. Qt
// 6.4's qHash spends hundreds of nanoseconds on keys shorter than 16 bytes,
// which most parent domains ("example.com", "com") are; this one takes a few.
struct HostKey
{
    QByteArray name;
};

inline bool operator==(const HostKey& a, const HostKey& b)
{
    return a.name == b.name;
}

size_t qHash(const HostKey& key, size_t seed) noexcept;

using HostSet = QSet<HostKey>;
