// The live GlobalAlloc blocks and the frees of handles that were no block, as the Linux Windows
// layer counts them for tests, and its failing allocations. Windows keeps no such counts, so
// there `kCounted` is false and a test leaves those checks out; Windows cannot be told to fail an
// allocation either, so the cases that do are Linux-only (tests/CMakeLists.txt).
#pragma once

#include <cstddef>

#include "platform/win32/win32.h"

#if !defined(_WIN32)
#include "platform/win32/win32_control.h"
#endif

namespace zyx_heap {

#if defined(_WIN32)

inline constexpr bool kCounted = false;
inline std::size_t LiveBlockCount() {
    return 0;
}
inline std::size_t BadFreeCount() {
    return 0;
}
inline bool IsLiveBlock(HGLOBAL) {
    return false;
}
inline void FailNextAllocations(int, int = 0) {}

#else

inline constexpr bool kCounted = true;
inline std::size_t LiveBlockCount() {
    return win32_control::LiveBlockCount();
}
inline std::size_t BadFreeCount() {
    return win32_control::BadFreeCount();
}
inline bool IsLiveBlock(HGLOBAL block) {
    return win32_control::IsLiveBlock(block);
}
inline void FailNextAllocations(int count, int after = 0) {
    win32_control::FailNextAllocations(count, after);
}

#endif

}  // namespace zyx_heap
