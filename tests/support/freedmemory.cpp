/*
 * Replaces the C library's free and realloc for the whole executable. While a watch is on, each
 * block handed back is searched for the secret that watch() copied into static buffers, and stop()
 * ends the watch and returns the hit count. The real allocator is reached through glibc's __libc_
 * entry points, so the replacements never call themselves, and the search needs no allocation
 * inside free.
 */
#include "freedmemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

extern "C" {
void __libc_free(void* ptr);
void* __libc_malloc(size_t size);
void* __libc_realloc(void* ptr, size_t size);
}

namespace {

constexpr size_t kMaxSecret = 128;

std::atomic<bool> g_watching{false};
std::atomic<int> g_hits{0};
char g_utf8[kMaxSecret];
char g_utf16[2 * kMaxSecret];
size_t g_size = 0;

bool holdsSecret(const void* block)
{
    // Searches the whole usable size, which can be larger than what was requested.
    const size_t n = malloc_usable_size(const_cast<void*>(block));
    return memmem(block, n, g_utf8, g_size) || memmem(block, n, g_utf16, 2 * g_size);
}

void inspect(void* block)
{
    if (block && g_watching.load(std::memory_order_acquire) && holdsSecret(block)) ++g_hits;
}

} // namespace

extern "C" void free(void* ptr)
{
    inspect(ptr);
    __libc_free(ptr);
}

extern "C" void* realloc(void* ptr, size_t size)
{
    if (!ptr || !g_watching.load(std::memory_order_acquire)) return __libc_realloc(ptr, size);
    // Always move while watching, so that the old block is seen as freed.
    void* moved = __libc_malloc(size);
    if (!moved) return nullptr;
    const size_t old = malloc_usable_size(ptr);
    std::memcpy(moved, ptr, old < size ? old : size);
    inspect(ptr);
    __libc_free(ptr);
    return moved;
}

namespace FreedMemory {

void watch(const QByteArray& secret)
{
    // Secrets longer than 128 bytes are matched on their first 128 bytes only.
    g_size = std::min(size_t(secret.size()), kMaxSecret);
    std::memcpy(g_utf8, secret.constData(), g_size);
    for (size_t i = 0; i < g_size; ++i) {
        g_utf16[2 * i] = g_utf8[i]; // ASCII secrets: UTF-16 little endian
        g_utf16[2 * i + 1] = 0;
    }
    g_hits = 0;
    // The release store pairs with the acquire load in inspect, so the buffers are filled before
    // any free can see the flag.
    g_watching.store(true, std::memory_order_release);
}

int stop()
{
    g_watching.store(false, std::memory_order_release);
    return g_hits.load();
}

} // namespace FreedMemory
