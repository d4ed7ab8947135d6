// Memory Manager handles: a master pointer to a relocatable block, handed out by the master
// pointer's address. The engine keeps the live ones, so a handle it did not make, or has disposed
// of, is refused and never dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/retired_addresses.h"

namespace engine {

// The largest block a handle may hold. Larger requests fail with memFullErr, as they would on a
// 32-bit system with its address space in use, rather than reach the allocator.
constexpr int32_t kLargestHandleSize = 256 * 1024 * 1024;

class HandleRecord : public RetiredAddresses {
  public:
    // Throws std::bad_alloc.
    explicit HandleRecord(std::size_t size);
    HandleRecord(const HandleRecord&) = delete;
    HandleRecord& operator=(const HandleRecord&) = delete;

    [[nodiscard]] Handle AsHandle() { return &master_; }
    [[nodiscard]] std::size_t Size() const { return size_; }
    [[nodiscard]] char* Bytes() { return master_; }
    [[nodiscard]] const char* Bytes() const { return master_; }
    // Keeps the bytes that fit; new ones are zero. The master pointer moves, the handle does not.
    // Throws std::bad_alloc, leaving the block as it was.
    void Resize(std::size_t size);
    void Assign(const void* bytes, std::size_t size);

  private:
    char* master_;  // first, so that the handle is the record's address
    std::vector<char> storage_;
    std::size_t size_;
};

// The live handle's record, or null.
[[nodiscard]] HandleRecord* FindLiveHandle(const void* handle);
[[nodiscard]] std::size_t LiveHandleCount();

// Makes a live handle of `size` bytes (zero); null with memFullErr when it cannot be had.
[[nodiscard]] Handle MakeHandle(std::size_t size, OSErr* error);

// The result of the last Memory Manager routine, which MemError reports.
void SetMemoryError(OSErr error);

}  // namespace engine
