// Heap allocations counted by whose code asked for them. The program that links this file
// replaces malloc and its relatives (passing every request on to glibc's allocator); while
// counting is on, each request is charged to the innermost caller on the stack that lies in the
// plugin, the engine or the program (the host), skipping the C and C++ libraries and the Windows
// layer in between: an allocation inside std::string or GlobalAlloc that the plugin's code asked
// for is the plugin's, one inside a host entry the plugin called is the host's.
#pragma once

#include <cstdint>

namespace bench {

struct AllocationCounts {
    uint64_t plugin = 0;
    uint64_t engine = 0;
    uint64_t host = 0;  // the program and the host stand-in linked into it
    uint64_t other = 0;
};

// Starts counting; `pluginCode` is any address in the loaded plugin copy, `engineCode` any in the
// engine. Counting is for one thread at a time and slow: never inside a timed loop.
void StartCountingAllocations(const void* pluginCode, const void* engineCode);
AllocationCounts StopCountingAllocations();

}  // namespace bench
