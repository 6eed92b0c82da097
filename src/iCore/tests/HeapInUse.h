#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' run-time library's count (its header does not come with this compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace iCoreTest {

// The bytes that the program's live allocations hold now: the sanitizer's allocator's count where
// one replaces the C library's, else the C library's.
inline std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are mapped on their own, outside the heap's count.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace iCoreTest
