// Records whose address is their handle derive from RetiredAddresses: when one is destroyed its
// storage is kept, never handed out again, so a stale handle cannot come to name a later record
// and stays refused. Under AddressSanitizer the kept storage is poisoned, so a read through a stale
// handle is reported.
#pragma once

#include <cstddef>

namespace engine {

class RetiredAddresses {
  public:
    static void* operator new(std::size_t size);
    static void operator delete(void* storage, std::size_t size) noexcept;
};

}  // namespace engine
