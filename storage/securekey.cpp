/*
 * Keeps up to kCapacity bytes of key material in one anonymous private page that the constructor
 * maps and the destructor wipes and unmaps. assign copies bytes in, resize zeroes the page and
 * sets the length so a caller can write in place, and clear zeroes it. Each change wipes the page
 * before the new length applies. When mmap fails, region stays null: assign returns false, resize
 * returns null and data() is null.
 */
#include "storage/securekey.h"

#include <openssl/crypto.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

SecureKey::SecureKey()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure; 4096 is used in that case.
    regionLength = page > 0 ? static_cast<std::size_t>(page) : 4096;
    void* p = ::mmap(nullptr, regionLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    region = static_cast<unsigned char*>(p);
    // mlock can fail, for example under the user's locked-memory limit. The key still works, and
    // isLocked() then reports false.
    locked = ::mlock(region, regionLength) == 0;
    ::madvise(region, regionLength, MADV_DONTDUMP);
    ::madvise(region, regionLength, MADV_WIPEONFORK);
}

SecureKey::~SecureKey()
{
    if (!region) return;
    OPENSSL_cleanse(region, regionLength);
    if (locked) ::munlock(region, regionLength);
    ::munmap(region, regionLength);
}

bool SecureKey::assign(const void* bytes, int newLength)
{
    // Assigning a key its own bytes must not wipe them before the copy.
    if (region && bytes == region && newLength >= 0 && newLength <= length) {
        // Shrinking in place wipes only the tail. For example, keeping 32 of 48 bytes wipes bytes
        // 32 to 63 and leaves the first 32 untouched.
        OPENSSL_cleanse(region + newLength, static_cast<std::size_t>(kCapacity - newLength));
        length = newLength;
        return true;
    }
    // resize has already zeroed the page and set length, so a negative or too-long length leaves
    // the key empty and returns false.
    if (!resize(newLength)) return false;
    if (newLength > 0) std::memcpy(region, bytes, static_cast<std::size_t>(newLength));
    return true;
}

unsigned char* SecureKey::resize(int newLength)
{
    // length is reset first, so every failing path below leaves an empty key.
    length = 0;
    if (!region) return nullptr;
    OPENSSL_cleanse(region, kCapacity);
    if (newLength < 0 || newLength > kCapacity) return nullptr;
    length = newLength;
    return region;
}

void SecureKey::clear()
{
    if (region) OPENSSL_cleanse(region, kCapacity);
    length = 0;
}
