// The Windows global heap: fixed blocks only, each its own handle, as the plugin and the engine
// use it. Moveable blocks are given out as fixed ones; GlobalLock gives their address either way.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/win32/win32.h"
#include "platform/win32/win32_control.h"

namespace {

struct Heap {
    std::mutex lock;
    std::unordered_map<void*, SIZE_T> blocks;
    int successesBeforeFailure = 0;
    int failuresToGo = 0;
    std::size_t badFrees = 0;
};

Heap& TheHeap() {
    static Heap heap;
    return heap;
}

}  // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    if (heap.failuresToGo > 0) {
        if (heap.successesBeforeFailure > 0) {
            --heap.successesBeforeFailure;
        } else {
            --heap.failuresToGo;
            return nullptr;
        }
    }
    // Windows hands out a usable block for 0 bytes too; keep it distinct and freeable.
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                          : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) {
        return nullptr;
    }
    heap.blocks.emplace(block, bytes);
    return block;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
    if (block == nullptr) {
        return nullptr;
    }
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto found = heap.blocks.find(block);
    if (found == heap.blocks.end()) {
        ++heap.badFrees;
        return block;
    }
    heap.blocks.erase(found);
    std::free(block);
    return nullptr;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL block) {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.blocks.count(block) ? block : nullptr;
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL block) {
    (void)block;
    return 0;  // fixed blocks have no lock count
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL block) {
    Heap& heap = TheHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto found = heap.blocks.find(block);
    return found == heap.blocks.end() ? 0 : found->second;
}

namespace win32_control {

void FailNextAllocations(int count, int after) {
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    TheHeap().failuresToGo = count < 0 ? 0 : count;
    TheHeap().successesBeforeFailure = after < 0 ? 0 : after;
}

std::size_t LiveBlockCount() {
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    return TheHeap().blocks.size();
}

bool IsLiveBlock(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    return TheHeap().blocks.count(block) != 0;
}

std::size_t BadFreeCount() {
    std::lock_guard<std::mutex> guard(TheHeap().lock);
    return TheHeap().badFrees;
}

}  // namespace win32_control
