#include "bench/allocation_counting.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace bench {
namespace {

std::atomic<bool> counting{false};
thread_local bool insideHook = false;
const void* pluginBase = nullptr;
const void* engineBase = nullptr;
const void* programBase = nullptr;
AllocationCounts counts;

const void* ModuleBase(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Charges the request to the innermost frame in a module we know; the first frames are this
// file's own.
void ChargeCaller() {
    void* frames[48];
    const int depth = backtrace(frames, 48);
    for (int index = 2; index < depth; ++index) {
        const void* base = ModuleBase(frames[index]);
        if (base == pluginBase) {
            ++counts.plugin;
            return;
        }
        if (base == engineBase) {
            ++counts.engine;
            return;
        }
        if (base == programBase) {
            ++counts.host;
            return;
        }
    }
    ++counts.other;
}

void Note() {
    if (!counting.load(std::memory_order_relaxed) || insideHook) {
        return;
    }
    insideHook = true;
    ChargeCaller();
    insideHook = false;
}

}  // namespace

void StartCountingAllocations(const void* pluginCode, const void* engineCode) {
    // backtrace loads its unwinder on first use, which allocates: do that before counting.
    void* warmUp[4];
    backtrace(warmUp, 4);
    pluginBase = ModuleBase(pluginCode);
    engineBase = ModuleBase(engineCode);
    programBase = ModuleBase(reinterpret_cast<const void*>(&StartCountingAllocations));
    counts = {};
    counting = true;
}

AllocationCounts StopCountingAllocations() {
    counting = false;
    return counts;
}

}  // namespace bench

// The replacements: count, then pass on to glibc's allocator, which free and the rest share.
extern "C" {

void* malloc(std::size_t size) {
    bench::Note();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    bench::Note();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    bench::Note();
    return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    bench::Note();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    bench::Note();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    bench::Note();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

void free(void* block) {
    __libc_free(block);
}

}  // extern "C"
