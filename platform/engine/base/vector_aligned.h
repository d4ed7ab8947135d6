// Storage for pixels that vector code reads and writes a block at a time: swscale converts
// straight into images and graphics worlds held in it, and mingw's malloc aligns only to 8 bytes.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace engine {

inline constexpr std::size_t kVectorAlignment = 64;

template <typename T>
struct VectorAlignedAllocator {
    using value_type = T;

    VectorAlignedAllocator() = default;
    template <typename U>
    explicit VectorAlignedAllocator(const VectorAlignedAllocator<U>&) {}

    [[nodiscard]] T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(
            ::operator new (count * sizeof(T), std::align_val_t{kVectorAlignment}));
    }
    void deallocate(T* pointer, std::size_t) {
        ::operator delete (pointer, std::align_val_t{kVectorAlignment});
    }

    friend bool operator==(const VectorAlignedAllocator&, const VectorAlignedAllocator&) {
        return true;
    }
    friend bool operator!=(const VectorAlignedAllocator&, const VectorAlignedAllocator&) {
        return false;
    }
};

template <typename T>
using VectorAligned = std::vector<T, VectorAlignedAllocator<T>>;

}  // namespace engine
