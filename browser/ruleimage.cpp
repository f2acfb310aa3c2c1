/*
 * Writes and reads a rule image: a Header followed by typed sections, each aligned to eight bytes.
 * Writer reserves zeroed room for the header, appends each section recording its offset and
 * element count, and fills in the header last in finish(). attach() checks a buffer's alignment,
 * magic, version, byte order and every section's bounds, plus the size rules that the hashed
 * tables and parallel arrays need. It then points each Tables field at its section.
 * Mapping::open() maps a file read-only and keeps a copy of its header, which attach(Mapping)
 * checks in place of the mapped one.
 */
#include "browser/ruleimage.h"

#include <QFile>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RuleImage {

namespace {

constexpr qsizetype kAlign = 8;

// Element size of each section, indexed by Section; the order must match that enum.
const size_t kSizes[SectionCount] = {sizeof(char),    sizeof(HostSlot),  sizeof(quint64), sizeof(Rule),
                                     sizeof(SiteRef), sizeof(TokenSlot), sizeof(Head),    sizeof(Rule),
                                     sizeof(quint64), sizeof(Rule),      sizeof(quint32), sizeof(Rule),
                                     sizeof(Rule),    sizeof(SiteSlot),  sizeof(quint32)};

bool isPowerOfTwo(quint64 n)
{
    return n && !(n & (n - 1));
}

// Written so that offset plus length cannot wrap around.
bool inside(quint64 offset, quint64 length, quint64 size)
{
    return offset <= size && length <= size - offset;
}

} // namespace

Writer::Writer()
{
    // Leaves zeroed room for the header that finish() writes.
    bytes.resize(sizeof(Header), '\0');
}

void Writer::putBytes(Section section, const void* data, qsizetype count, size_t size)
{
    // Pads so that each section starts on an eight-byte boundary.
    while (bytes.size() % kAlign)
        bytes.append('\0');
    // The count is in elements; an empty section still records its offset.
    sections[section] = {quint64(bytes.size()), quint64(count)};
    if (count > 0) bytes.append(static_cast<const char*>(data), qsizetype(size_t(count) * size));
}

QByteArray Writer::finish(Header header)
{
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.byteOrder = kByteOrder;
    std::memcpy(header.sections, sections, sizeof sections);
    while (bytes.size() % kAlign)
        bytes.append('\0');
    // The header goes over the room reserved at the start.
    std::memcpy(bytes.data(), &header, sizeof header);
    // The appends left room to grow; a list lives as long as the process.
    bytes.squeeze();
    return bytes;
}

namespace {

// `header` is the image's own, or a copy of it.
bool attachWith(const char* bytes, qsizetype size, const Header* header, Tables& t)
{
    t = Tables();
    // An eight-byte-aligned buffer keeps every section's typed pointer aligned, since each offset
    // is a multiple of eight.
    if (!bytes || size < qsizetype(sizeof(Header)) || quintptr(bytes) % kAlign) return false;
    if (std::memcmp(header->magic, kMagic, sizeof kMagic) || header->version != kVersion ||
        header->byteOrder != kByteOrder)
        return false;
    const void* spans[SectionCount] = {};
    for (int s = 0; s < SectionCount; ++s) {
        const SectionEntry& e = header->sections[s];
        // Bounding the count first keeps count times size from overflowing: a 1000-byte buffer
        // allows at most 125 quint64 elements.
        if (e.offset % kAlign || e.count > quint64(size) / kSizes[s] ||
            !inside(e.offset, e.count * kSizes[s], quint64(size)))
            return false;
        spans[s] = bytes + e.offset;
    }
    // Deduces each field's element type from its data pointer and casts the section's start to it.
    const auto span = [&](auto& out, Section s) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(out.data)>>;
        out.data = static_cast<const T*>(spans[s]);
        out.size = header->sections[s].count;
    };
    span(t.strings, Strings);
    span(t.hostSlots, HostSlots);
    span(t.bloom, Bloom);
    span(t.hostRules, HostRules);
    span(t.siteRefs, SiteRefs);
    span(t.tokenSlots, TokenSlots);
    span(t.heads, Heads);
    span(t.bucketRules, BucketRules);
    span(t.tokenBits, TokenBits);
    span(t.untokened, Untokened);
    span(t.prefixes, Prefixes);
    span(t.prefixRules, PrefixRules);
    span(t.siteRules, SiteRules);
    span(t.siteSlots, SiteSlots);
    span(t.siteRuleRefs, SiteRuleRefs);

    // Tables that are probed by a hash masked to their size; empty ones are never probed.
    for (quint64 n : {t.hostSlots.size, t.bloom.size, t.tokenSlots.size, t.tokenBits.size, t.siteSlots.size})
        if (n && !isPowerOfTwo(n)) return false;
    // A host or token table without its companion bit array would be indexed with a zero mask.
    if (t.hostSlots.size && !t.bloom.size) return false;
    if (t.tokenSlots.size && !t.tokenBits.size) return false;
    // Heads pair with bucket rules, and prefixes with prefix rules, element for element.
    if (t.heads.size != t.bucketRules.size || t.prefixes.size != t.prefixRules.size) return false;
    // header is set only here; t was reset at the start, so a refused image leaves empty Tables.
    t.header = header;
    return true;
}

} // namespace

bool attach(const char* bytes, qsizetype size, Tables& t)
{
    // The header is read from the buffer itself.
    return attachWith(bytes, size, reinterpret_cast<const Header*>(bytes), t);
}

bool attach(const Mapping& mapping, Tables& t)
{
    // Uses the header copy read when the file was opened.
    return attachWith(mapping.data(), mapping.size(), mapping.header(), t);
}

std::shared_ptr<Mapping> Mapping::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info = {};
    void* at = MAP_FAILED;
    std::shared_ptr<Mapping> mapping(new Mapping);
    // An empty file or a failed fstat is not mapped, and open() returns null.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        at = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // A short file keeps a zero header, which attach() refuses.
        if (::pread(fd, &mapping->head, sizeof(Header), 0) != ssize_t(sizeof(Header))) mapping->head = Header();
    }
    ::close(fd);
    // The unused Mapping is freed without unmapping anything, since its bytes are still null.
    if (at == MAP_FAILED) return nullptr;
    // Lookups jump all over the tables: reading ahead would only fill memory.
    ::madvise(at, size_t(info.st_size), MADV_RANDOM);
    mapping->bytes = static_cast<const char*>(at);
    mapping->length = qsizetype(info.st_size);
    return mapping;
}

Mapping::~Mapping()
{
    // Unmaps only a mapping that open() completed.
    if (bytes) ::munmap(const_cast<char*>(bytes), size_t(length));
}

} // namespace RuleImage
