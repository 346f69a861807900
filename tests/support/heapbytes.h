// The bytes of the process's heap in use at this moment, all threads
// together: what a test counts to bound what something keeps in memory. The
// sanitizers' allocator counts its own (the bytes asked for); the plain
// build's allocator the blocks in use, each of its size class, but for the
// freed ones its threads' caches hold for their next blocks; glibc's, where
// neither is linked, the chunks in use, mapped ones included. Memory the
// platform's keepers hold for the next large messages is freed memory, not
// in use: the plain build keeps up to its bound of it, as the moment's
// traffic left it, where the sanitizer builds keep none.
#ifndef HEAPBYTES_H
#define HEAPBYTES_H

#include "opcua_p_memory.h"

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVO_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVO_HEAP_FROM_SANITIZER 1
#endif

#ifdef KELVO_HEAP_FROM_SANITIZER
#include <cstddef>

// Declared here, not from the sanitizer's header: gcc's thread sanitizer
// exports it but its compiler ships no such header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>

#include <cstddef>

// The plain build's allocator; absent where another serves.
extern "C" int mallctl(const char* name, void* oldValue, std::size_t* oldLength, void* newValue,
                       std::size_t newLength) __attribute__((weak));
extern "C" std::size_t nallocx(std::size_t size, int flags) __attribute__((weak));
#endif

namespace kelvo {

// The blocks the allocator hands out, kept ones included.
inline std::int64_t heapBytesHandedOut()
{
#ifdef KELVO_HEAP_FROM_SANITIZER
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    if (mallctl != nullptr) {
        // Its figures are refreshed by a new epoch. It counts a freed block
        // a thread's cache holds as allocated until the cache lets go of it,
        // which depends on what that thread happened to free last.
        std::uint64_t epoch = 1;
        std::size_t length = sizeof(epoch);
        std::size_t allocated = 0;
        std::size_t cached = 0;
        std::size_t figureLength = sizeof(allocated);
        if (mallctl("epoch", &epoch, &length, &epoch, sizeof(epoch)) == 0
            && mallctl("stats.allocated", &allocated, &figureLength, nullptr, 0) == 0
            && mallctl("stats.arenas.4096.tcache_bytes", &cached, &figureLength, nullptr, 0) == 0)
            return std::int64_t(allocated) - std::int64_t(cached);
    }
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks) + std::int64_t(info.hblkhd);
#endif
}

inline std::int64_t heapBytesInUse()
{
    return heapBytesHandedOut() - std::int64_t(OpcUa_P_Memory_KeptInAll());
}

// Gives the heaps' free pages back to the system now rather than once they
// rested, so that what a test measures from here does not shrink by what
// earlier tests left; nothing where the plain build's allocator is absent.
inline void giveBackFreedPages()
{
#ifndef KELVO_HEAP_FROM_SANITIZER
    // All arenas at once (MALLCTL_ARENAS_ALL).
    if (mallctl != nullptr)
        (void)mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
#endif
}

// Pages the plain build's allocator has given back to the system so far,
// all arenas together: a test sees by it whether freed memory stayed warm,
// where large pages make page faults too few to tell. -1 where the plain
// build's allocator is absent.
inline std::int64_t heapPagesGivenBack()
{
#ifndef KELVO_HEAP_FROM_SANITIZER
    std::uint64_t epoch = 1;
    std::size_t length = sizeof(epoch);
    std::uint64_t pages[2] = {0, 0};
    std::size_t pageLength = sizeof(pages[0]);
    if (mallctl != nullptr && mallctl("epoch", &epoch, &length, &epoch, sizeof(epoch)) == 0
        && mallctl("stats.arenas.4096.dirty_purged", &pages[0], &pageLength, nullptr, 0) == 0
        && mallctl("stats.arenas.4096.muzzy_purged", &pages[1], &pageLength, nullptr, 0) == 0)
        return std::int64_t(pages[0] + pages[1]);
#endif
    return -1;
}

// What heapBytesInUse counts for one block of the size: the plain build's
// allocator counts a block's size class, of which a large block's pages
// beyond what is written never become resident.
inline std::int64_t heapBlockBytes(std::int64_t size)
{
#ifndef KELVO_HEAP_FROM_SANITIZER
    if (nallocx != nullptr && size > 0)
        return std::int64_t(nallocx(std::size_t(size), 0));
#endif
    return size;
}

} // namespace kelvo

#endif // HEAPBYTES_H
