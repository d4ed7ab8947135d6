// For tests only: the engine's control header. It traces routine calls with their arguments, makes
// a named routine fail once with a given error, sets the clock and the screens, and delivers
// messages to windows. Not part of quicktime/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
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

// One screen: its place on the desktop (the main screen's top left is 0,0), whether it is the main
// screen (the one with the menu bar) and whether it is active.
struct ScreenConfig {
    Rect bounds;
    bool main;
    bool active;
};
// Replaces the screens, in GetDeviceList order. The first screen marked main is the main screen,
// or the first screen when none is; an empty list gives the default. Devices of the old screens
// are no longer live.
void SetScreens(const std::vector<ScreenConfig>& screens);
// The default: one active main screen of 1024x768.
void ResetScreens();

// The restore states of the full-screen playbacks that have begun and not ended, in no order.
std::vector<Ptr> FullScreenStates();

// Delivers a message to an engine window's procedure as Windows would: GetMessageTime and
// GetMessagePos report `time` and `cursor` during the call. Gives the procedure's result, or
// DefWindowProcW's for a window without one; 0 for a handle that is no live engine window.
LRESULT DeliverMessage(void* nativeWindow, UINT message, WPARAM wParam, LPARAM lParam, DWORD time,
                       POINT cursor);

// The number of video samples handed to decoders (libavcodec's or the engine's own) since the
// count was last reset: pictures at increasing times decode only the samples between them.
uint64_t DecodedSampleCount();
void ResetDecodedSampleCount();

// Stops tracing, forgets the record and every pending failure.
void Reset();

}  // namespace engine_control
