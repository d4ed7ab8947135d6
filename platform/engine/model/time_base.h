// A movie's time base: its rate and where its time stood when the rate or time last changed. The
// current time is computed from the clock whenever it is asked for (elapsed x rate, in 64 bits),
// held within the bounds the movie plays in, with the rate left as it is at the end.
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

class TimeBaseState {
  public:
    [[nodiscard]] Fixed Rate() const { return rate_; }
    // The time now, in `scale`, held within `bounds`.
    [[nodiscard]] int64_t CurrentTime(TimeScale scale, TimeBounds bounds) const;
    // Changes the rate from now on; the time so far is kept.
    void SetRate(Fixed rate, TimeScale scale, TimeBounds bounds);
    // Moves the time, held within `bounds`; the rate goes on from there.
    void SetTime(int64_t time, TimeBounds bounds);
    // Expresses the time in a new scale, for a movie whose time scale changes.
    void ChangeScale(TimeScale from, TimeScale to, TimeBounds boundsInFrom);

  private:
    Fixed rate_ = 0;
    int64_t anchorTime_ = 0;   // in the movie's scale, at anchorClock_
    int64_t anchorClock_ = 0;  // microseconds on the engine's clock
};

// The bounds a movie plays in: its active segment, or the whole movie from 0 to its duration.
[[nodiscard]] TimeBounds MoviePlaybackBounds(const MovieRecord& movie);
[[nodiscard]] int64_t MovieCurrentTime(const MovieRecord& movie);
void SetMovieCurrentTime(MovieRecord& movie, int64_t time);
void SetMovieTimeBaseRate(MovieRecord& movie, Fixed rate);

// a * b / c rounded toward zero, exact for any 64-bit operands, saturating at the int64_t range;
// 0 when c is 0.
[[nodiscard]] int64_t MultiplyDivide(int64_t a, int64_t b, int64_t c);

}  // namespace engine
