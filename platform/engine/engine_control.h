// For tests only: the engine's control header. It traces routine calls with their arguments and
// makes a named routine fail once with a given error. Not part of quicktime/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/quicktime.h"

namespace engine_control {

// One call of a QuickTime routine: its name and its arguments as text, in order. Integers are
// decimal, pointers "null" or hexadecimal ("0x1234"), text arguments their bytes as given.
struct TraceEntry {
    std::string routine;
    std::vector<std::string> arguments;
};

// Starts recording calls (clearing what was recorded); StopTrace keeps the record.
void StartTrace();
void StopTrace();
std::vector<TraceEntry> Trace();
// The recorded calls of one routine, in order.
std::vector<TraceEntry> TraceOf(const std::string& routine);

// The next call of `routine` fails with `error`, as the real routine fails: its result is the
// routine's failure result and GetMoviesError gives `error`. One-shot; a second call for the same
// routine replaces the first.
void FailNextCall(const std::string& routine, OSErr error);

// The clock the movies' time bases run on: the system's (the default), or a test clock that starts
// at 0 and moves only when told.
void UseTestClock(bool useTestClock);
void AdvanceTestClock(int64_t milliseconds);
// The clock's reading, in microseconds.
int64_t ClockMicroseconds();

// Stops tracing, forgets the record and every pending failure.
void Reset();

}  // namespace engine_control
