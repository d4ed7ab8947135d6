// Zero-filled blocks from the Windows global heap, for the level-9 definition and text copies.
#pragma once

#include <cstdint>

namespace zyx {

// A zero-filled block of `byteCount` bytes, or null for 0, a negative count, one above
// 0x7FFFFFFF, or when the heap has no room. Released with ReleaseBlock.
void* AllocateBlock(int64_t byteCount);
// Gives a block from AllocateBlock back; null is ignored.
void ReleaseBlock(void* block);

}  // namespace zyx
