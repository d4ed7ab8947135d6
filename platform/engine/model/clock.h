// The clock that movies' time bases run on: the system's monotonic clock, or a test clock that
// starts at 0 and moves only when a test (or zyxhost's wait) moves it.
#pragma once

#include <cstdint>

namespace engine {

// The clock's reading in microseconds.
[[nodiscard]] int64_t ClockNowMicroseconds();

}  // namespace engine
