// A movie's time base: its rate and where its time stood when the rate or time last changed. The
// current time is computed from the clock whenever it is asked for (elapsed x rate, in 64 bits),
// held within the bounds the movie plays in, with the rate left as it is at the end; a looping
// movie wraps round to the start instead, and a palindrome turns back at each end.
#pragma once

#include <cstdint>

#include "quicktime/quicktime.h"

struct MovieRecord;

namespace engine {

// The span a movie's time stays within, in the movie's scale.
struct TimeBounds {
    int64_t start = 0;
    int64_t end = 0;
};

enum class LoopMode { none, loop, palindrome };

// Where a time base's time stood at one reading of the clock, and its rate since: the time at
// clock reading c is anchorTime + (c - anchorClock) x rate, before it is held or folded.
struct TimeLine {
    int64_t anchorTime = 0;   // in the movie's scale
    int64_t anchorClock = 0;  // microseconds on the engine's clock
    Fixed rate = 0;
};

class TimeBaseState {
  public:
    [[nodiscard]] Fixed Rate() const { return rate_; }
    [[nodiscard]] TimeLine Line() const { return {anchorTime_, anchorClock_, rate_}; }
    // The time now, in `scale`, held within `bounds` (or folded into them when looping).
    [[nodiscard]] int64_t CurrentTime(TimeScale scale, TimeBounds bounds,
                                      LoopMode loop = LoopMode::none) const;
    // Changes the rate from now on; the time so far is kept (and a palindrome's direction).
    void SetRate(Fixed rate, TimeScale scale, TimeBounds bounds, LoopMode loop = LoopMode::none);
    // Moves the time, held within `bounds`; the rate goes on from there.
    void SetTime(int64_t time, TimeBounds bounds);
    // Expresses the time in a new scale, for a movie whose time scale changes.
    void ChangeScale(TimeScale from, TimeScale to, TimeBounds boundsInFrom);

  private:
    [[nodiscard]] int64_t RunOnTime(TimeScale scale) const;

    Fixed rate_ = 0;
    int64_t anchorTime_ = 0;   // in the movie's scale, at anchorClock_
    int64_t anchorClock_ = 0;  // microseconds on the engine's clock
};

// The bounds a movie plays in: its active segment, or the whole movie from 0 to its duration.
[[nodiscard]] TimeBounds MoviePlaybackBounds(const MovieRecord& movie);
// How the movie loops: its play hints (hintsLoop, with hintsPalindrome), else its 'LOOP' user-data
// item (1 back and forth, any other value round to the start), else not at all.
[[nodiscard]] LoopMode MovieLoopMode(const MovieRecord& movie);
// A time run on past the bounds, brought back into them as the loop mode does it; `backward` (when
// given) says whether a palindrome is on its way back there.
[[nodiscard]] int64_t FoldTime(int64_t time, TimeBounds bounds, LoopMode loop,
                               bool* backward = nullptr);
[[nodiscard]] int64_t MovieCurrentTime(const MovieRecord& movie);
void SetMovieCurrentTime(MovieRecord& movie, int64_t time);
void SetMovieTimeBaseRate(MovieRecord& movie, Fixed rate);

// a * b / c rounded toward zero, exact for any 64-bit operands, saturating at the int64_t range;
// 0 when c is 0.
[[nodiscard]] int64_t MultiplyDivide(int64_t a, int64_t b, int64_t c);

}  // namespace engine
