#include "host/blocks.h"

#include "platform/win32/win32.h"

namespace zyx {

void* AllocateBlock(int64_t byteCount) {
    if (byteCount <= 0 || byteCount > 0x7FFFFFFF) {
        return nullptr;
    }
    return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(byteCount));
}

void ReleaseBlock(void* block) {
    if (block != nullptr) {
        GlobalFree(block);
    }
}

}  // namespace zyx
