#pragma once

#include "browser/hosthash.h"
#include "browser/hostkey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Host names, each with a few bits saying which lists hold it, in one flat
// table. The filter asks it for a request's host and every parent domain on
// every request: the name is hashed once from its end, so each parent domain
// (a suffix) gets its hash on the way, and a small bloom array turns most
// misses away before the table itself is touched.
class HostTable
{
public:
    // Adds `bits` to those of `name` (ASCII, as HostSet keys are). Names
    // longer than 16 MiB are left out.
    void add(QByteArrayView name, quint8 bits);
    // Takes `bits` away from every name; names left with none are dropped
    // once they are as many as the others.
    void removeBits(quint8 bits);
    // Room for `names` names in all without growing on the way.
    void reserve(qsizetype names);
    // Names held, those left without bits included.
    qsizetype size() const { return count; }

    // The bits of the name itself.
    quint8 bitsOf(QByteArrayView name) const;
    // The bits of the host and of each parent domain ("a.b.c", "b.c", "c")
    // together; a trailing dot names no empty parent.
    quint8 bitsOfHostOrParent(QByteArrayView host) const;
    // The same with the host's levels already hashed (HostHash::levelsOf).
    quint8 bitsOfLevels(QByteArrayView host, const HostHash::Levels& levels) const;
    // The names that carry any of `bits`.
    HostSet names(quint8 bits) const;

private:
    struct Slot
    {
        quint32 check = 0; // 0: free
        quint32 offset = 0;
        quint32 length : 24;
        quint32 bits : 8;
    };

    quint8 find(const char* name, qsizetype length, quint64 hash) const;
    void grow(qsizetype names);
    void compact();
    bool mayHold(quint64 hash) const;

    QList<Slot> table;
    QList<quint64> bloom;
    QByteArray pool;
    qsizetype count = 0;
    qsizetype dead = 0; // names left without bits
    quint8 present = 0; // the bits some name carries
    // Bit n: some name's length is n modulo 64. A small table (the local
    // names) answers most lookups from this word alone.
    quint64 lengths = 0;
};
