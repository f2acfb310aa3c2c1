/*
 * An open-addressing table with linear probing. The name bytes sit one after another in pool, and
 * each Slot refers to its name by offset and length, keeping a 32-bit check from the hash so that
 * most mismatches need no memcmp. The table is a power of two kept at least twice the count of
 * names, and grow() rebuilds it together with the bloom array of capacity/8 words. Lookups go
 * through the lengths word, then the bloom word, then the probe. removeBits() edits slots in
 * place, and compact() rebuilds through add() once dead names pass half the count.
 */
#include "browser/hosttable.h"

#include "browser/hosthash.h"

#include <cstring>
#include <utility>

namespace {

// What a slot keeps of the hash; never 0, which marks a free slot.
inline quint32 checkOf(quint64 hash)
{
    const quint32 c = quint32(hash >> 32);
    // A hash whose upper half is zero gets check 1, so a used slot is never taken for a free one.
    return c ? c : 1;
}

// Two bits of one bloom word, from bits of the hash that neither the slot
// index nor the word index use.
inline quint64 bloomBits(quint64 hash)
{
    const quint64 h = hash >> 40;
    // Bits 40 to 51 of the hash choose two bit positions, each 0 to 63, within one bloom word.
    return (1ull << (h & 63)) | (1ull << ((h >> 6) & 63));
}

// The largest value the 24-bit length field of a Slot can hold.
constexpr qsizetype kMaxLength = 0xffffff;

} // namespace

void HostTable::add(QByteArrayView name, quint8 bits)
{
    // A name with no bits is not added, so every new name starts with at least one bit.
    if (name.size() > kMaxLength || !bits) return;
    present |= bits;
    // Lengths count modulo 64: a 70-byte name sets bit 6, the same bit as a 6-byte one.
    lengths |= 1ull << (name.size() & 63);
    // Keeps the load at most half. At count 8 in a 16-slot table, 9*2 > 16 calls grow(9), which
    // picks 32. An empty table grows to 16.
    if ((count + 1) * 2 > table.size()) grow(count + 1);
    const quint64 hash = HostHash::of(name.data(), name.size());
    const quint32 check = checkOf(hash);
    const qsizetype mask = table.size() - 1;
    Slot* slots = table.data();
    qsizetype i = qsizetype(hash) & mask;
    // The half-full load guarantees a free slot ends the probe.
    for (; slots[i].check; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.check == check && slot.length == quint32(name.size()) &&
            std::memcmp(pool.constData() + slot.offset, name.data(), name.size()) == 0) {
            // Giving bits back to a dead name makes it live again.
            if (!slot.bits) --dead;
            slot.bits |= bits;
            return;
        }
    }
    slots[i].check = check;
    slots[i].offset = quint32(pool.size());
    slots[i].length = quint32(name.size());
    slots[i].bits = bits;
    pool.append(name.data(), name.size());
    ++count;
    // Only new names touch the bloom; an existing name's bits are already set.
    bloom[qsizetype(hash >> 24) & (bloom.size() - 1)] |= bloomBits(hash);
}

void HostTable::removeBits(quint8 bits)
{
    // Nothing to take when no name carries any of these bits.
    if (!(present & bits)) return;
    // In place: settings are applied again on every edit of a user's list, and
    // rebuilding the built-in names each time would cost milliseconds. Names
    // left without bits stay as dead entries, which lookups pass over.
    present = 0;
    // present is rebuilt from the slots that keep some bits.
    for (Slot& slot : table) {
        if (!slot.check || !slot.bits) continue;
        slot.bits &= ~bits;
        if (slot.bits)
            present |= slot.bits;
        else
            ++dead;
    }
    // Rebuilds when dead names are more than half of all names.
    if (dead * 2 > count) compact();
}

void HostTable::reserve(qsizetype names)
{
    if (names * 2 > table.size()) grow(names);
}

void HostTable::compact()
{
    // Re-adding only live names drops the dead names' bytes from pool and recomputes present and
    // lengths.
    HostTable kept;
    kept.reserve(count - dead);
    kept.pool.reserve(pool.size());
    for (const Slot& slot : std::as_const(table))
        if (slot.check && slot.bits) kept.add(QByteArrayView(pool.constData() + slot.offset, slot.length), slot.bits);
    *this = std::move(kept);
}

void HostTable::grow(qsizetype names)
{
    qsizetype capacity = 16;
    while (capacity < names * 2)
        capacity *= 2;
    // Slots are moved as they are; their offsets stay valid because pool is untouched, and each
    // hash is recomputed from the pooled name.
    const QList<Slot> old = std::exchange(table, QList<Slot>(capacity, Slot{0, 0, 0, 0}));
    // About 16 bits of bloom per name keeps false positives near 1 in 200.
    bloom = QList<quint64>(capacity / 8, 0);
    const qsizetype mask = capacity - 1;
    for (const Slot& slot : old) {
        if (!slot.check) continue;
        const quint64 hash = HostHash::of(pool.constData() + slot.offset, slot.length);
        qsizetype i = qsizetype(hash) & mask;
        while (table.at(i).check)
            i = (i + 1) & mask;
        table[i] = slot;
        bloom[qsizetype(hash >> 24) & (bloom.size() - 1)] |= bloomBits(hash);
    }
}

bool HostTable::mayHold(quint64 hash) const
{
    const quint64 bits = bloomBits(hash);
    // The word index comes from hash bits 24 and up, the slot index from the low bits.
    return (bloom.constData()[qsizetype(hash >> 24) & (bloom.size() - 1)] & bits) == bits;
}

quint8 HostTable::find(const char* name, qsizetype length, quint64 hash) const
{
    // A bloom miss proves the name absent without touching the table.
    if (!mayHold(hash)) return 0;
    const quint32 check = checkOf(hash);
    const qsizetype mask = table.size() - 1;
    const Slot* slots = table.constData();
    // A dead entry matches and returns 0, the same as a miss.
    for (qsizetype i = qsizetype(hash) & mask; slots[i].check; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.check == check && slot.length == quint32(length) &&
            std::memcmp(pool.constData() + slot.offset, name, size_t(length)) == 0)
            return quint8(slot.bits);
    }
    return 0;
}

quint8 HostTable::bitsOf(QByteArrayView name) const
{
    // Rejects a name whose length, modulo 64, no stored name has, before any hashing.
    if (!(lengths & (1ull << (name.size() & 63)))) return 0;
    return find(name.data(), name.size(), HostHash::of(name.data(), name.size()));
}

quint8 HostTable::bitsOfHostOrParent(QByteArrayView host) const
{
    // An empty table has no bloom words to index, so it answers 0 at once.
    if (count == 0) return 0;
    HostHash::Levels levels;
    HostHash::levelsOf(host.data(), host.size(), levels);
    return bitsOfLevels(host, levels);
}

quint8 HostTable::bitsOfLevels(QByteArrayView host, const HostHash::Levels& levels) const
{
    if (count == 0) return 0;
    quint8 bits = 0;
    // For "a.b.c" this ORs the bits of "c", "b.c" and "a.b.c".
    for (const HostHash::Level& level : levels)
        bits |= find(host.data() + level.at, host.size() - level.at, level.hash);
    return bits;
}

HostSet HostTable::names(quint8 bits) const
{
    HostSet result;
    // Dead names are never returned, since their bits are 0.
    for (const Slot& slot : table)
        if (slot.check && (slot.bits & bits))
            result.insert(HostKey{QByteArray(pool.constData() + slot.offset, slot.length)});
    return result;
}
