// The bytes the process's heap hands out at this moment, all threads
// together: what a test counts to bound what something keeps in memory. The
// sanitizers' allocator counts its own (the bytes asked for); glibc's counts
// the chunks in use, mapped ones included.
#ifndef HEAPBYTES_H
#define HEAPBYTES_H

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_HEAP_FROM_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELVO_HEAP_FROM_SANITIZER 1
#endif

#ifdef KELVO_HEAP_FROM_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace kelvo {

inline std::int64_t heapBytesInUse()
{
#ifdef KELVO_HEAP_FROM_SANITIZER
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks) + std::int64_t(info.hblkhd);
#endif
}

} // namespace kelvo

#endif // HEAPBYTES_H
