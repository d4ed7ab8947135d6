// For tests only: the engine's control header. It traces routine calls with their arguments, makes
// a named routine fail once with a given error, sets the clock and the screens, delivers messages
// to windows, and tells where a movie file was refused. Not part of quicktime/.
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
// Makes decoding slow on the test clock: each video sample handed to a decoder moves the test
// clock on by `milliseconds`, as if decoding it took that long. 0 (the default) for none; kept
// until set again.
void SetSampleDecodeDelay(int64_t milliseconds);

// The decoded frames the media keep to show again (video/frame_cache.h): at most
// `perMediaBytes` for each media and `allMediaBytes` for all of them together; 0 keeps none.
// Frames over new bounds are let go at once. The defaults are 64 MB and 256 MB.
void SetFrameCacheBounds(uint64_t perMediaBytes, uint64_t allMediaBytes);
void UseDefaultFrameCacheBounds();
// The bytes of decoded frames kept now: by all media, and by one Media (0 for one that is not live
// or keeps none).
uint64_t FrameCacheBytes();
uint64_t FrameCacheBytes(const void* media);
// The next copy of a frame into a cache finds memory short, once, as an allocation that fails.
void FailNextFrameCacheCopy();

// Why the last movie file that was refused was refused: the error, and the atoms from the
// outermost to the one that gave it. Empty (noErr) after a file that opened, and after one that
// could not be read at all (fnfErr, ioErr) or did not fit in memory.
struct Refusal {
    OSErr error = noErr;
    // "moov/trak[2]/mdia/minf/stbl/stsz": each atom by its type, with its number among the
    // siblings of that type when there are several. For a header that cannot be read, its
    // parent's path ("" at the file's top level, where a file without a moov is refused too).
    std::string atomPath;
    int64_t headerOffset = -1;  // the file offset of the header that cannot be read, or -1
};
Refusal LastRefusal();

// How the engine treats an atom it meets in a movie file.
enum class AtomUse {
    read,        // a reader took it
    kept,        // unknown, kept whole for the round trip
    padding,     // free, skip, wide: dropped
    passedOver,  // at the top level, beside the movie the engine reads (ftyp, mdat, ...)
    unreadable,  // a header that cannot be read; type and size are 0
};
// One atom of a movie file as the engine reads it.
struct AtomLine {
    int depth = 0;  // 0 at the file's top level
    OSType type = 0;
    uint64_t offset = 0;  // in the file
    uint64_t size = 0;    // header included
    AtomUse use = AtomUse::read;
    std::string atomPath;  // as Refusal spells it; an unreadable header has its parent's
    bool refused = false;  // the place of the file's refusal
};
// The atoms of the movie file at `path` into `lines` in file order, children after their
// parent: every top-level atom, and the moov as far as the engine read it, the refused atom
// marked. Reads the file as opening it would, and gives that read's result; LastRefusal() then
// tells where it was refused.
OSErr MovieFileAtoms(const std::string& path, std::vector<AtomLine>* lines);

// The engine's sound output. A capture mixes into memory what the movies play from the clock's
// reading now on (with the test clock, exactly as far as the clock moves), at `rate` and in
// `channels`; FinishSoundCapture writes it to `path` as a 16-bit PCM WAV file (no file for an
// empty path) and leaves the engine without an output, to choose the system's device on the next
// sound to play. The silent output plays nothing.
void UseSoundCapture(const std::string& path, int rate = 48000, int channels = 2);
void UseSilentSound();
// False when there was no capture, or its file could not be written.
bool FinishSoundCapture();
// The capture's samples so far, interleaved; none without a capture.
std::vector<int16_t> CapturedSound();
// "capture", "silent", the device's name ("alsa", "waveOut"), or "" before any is chosen.
std::string SoundOutputName();
// No output chosen, as at start.
void ForgetSoundOutput();

// Stops tracing, forgets the record and every pending failure.
void Reset();

}  // namespace engine_control
