#include "platform/engine/base/retired_addresses.h"

#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZYX_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#else
#define ZYX_POISON(address, size) ((void)(address), (void)(size))
#endif

namespace engine {
namespace {

// Never destroyed; it holds the retired storage for the whole process.
std::vector<void*>& RetiredStorage() {
    static auto* retired = new std::vector<void*>;
    return *retired;
}

}  // namespace

void* RetiredAddresses::operator new(std::size_t size) {
    return ::operator new(size);
}

void RetiredAddresses::operator delete(void* storage, std::size_t size) noexcept {
    if (storage == nullptr) {
        return;
    }
    try {
        RetiredStorage().push_back(storage);
    } catch (const std::bad_alloc&) {
        // Without room to remember it, the block goes back to the heap: reuse is merely unlikely.
        ::operator delete(storage);
        return;
    }
    ZYX_POISON(storage, size);
}

}  // namespace engine
