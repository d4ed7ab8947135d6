// The clock that movies' time bases run on: the system's monotonic clock, or a test clock that
// starts at 0 and moves only when a test (or zyxhost's wait) moves it.
#pragma once

#include <cstdint>

namespace engine {

// The clock's reading in microseconds.
[[nodiscard]] int64_t ClockNowMicroseconds();

// The system's monotonic clock, whatever the engine's clock follows.
[[nodiscard]] int64_t SystemClockMicroseconds();

// Where a sound device plays, the clock follows its sample position: `source` gives the reading
// (monotonic, continuing from the system clock's when installed); null goes back to the system's.
// The test clock still wins while it is in use.
void FollowClockSource(int64_t (*source)());

// Told before the test clock moves on, with the reading it moves to, so that a capture of the
// sound can mix what was due with the movies as they stand. Null for none.
void SetTestClockListener(void (*listener)(int64_t toMicroseconds));

}  // namespace engine
