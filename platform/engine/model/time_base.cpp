#include "platform/engine/model/time_base.h"

#include <algorithm>
#include <limits>

#include "platform/engine/base/playback_constants.h"
#include "platform/engine/model/clock.h"
#include "platform/engine/model/movie_model.h"

namespace engine {
namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kFixedOne = 0x10000;

struct Unsigned128 {
    uint64_t high;
    uint64_t low;
};

Unsigned128 MultiplyWide(uint64_t a, uint64_t b) {
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow;
    const uint64_t lowHigh = aLow * bHigh;
    const uint64_t highLow = aHigh * bLow;
    const uint64_t highHigh = aHigh * bHigh;
    const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (lowLow & 0xFFFFFFFFu) | (middle << 32)};
}

// The quotient, or none when it needs more than 64 bits.
bool DivideWide(Unsigned128 dividend, uint64_t divisor, uint64_t* quotient) {
    if (dividend.high >= divisor) {
        return false;
    }
    if (dividend.high == 0) {
        // The common case, and a 64-bit division is many times faster than the loop below.
        *quotient = dividend.low / divisor;
        return true;
    }
    uint64_t remainder = dividend.high;
    uint64_t result = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | ((dividend.low >> bit) & 1u);
        if (carry || remainder >= divisor) {
            remainder -= divisor;
            result |= uint64_t{1} << bit;
        }
    }
    *quotient = result;
    return true;
}

uint64_t Magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) {
        return std::numeric_limits<int64_t>::max();
    }
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) {
        return std::numeric_limits<int64_t>::min();
    }
    return a + b;
}

int64_t Hold(int64_t time, TimeBounds bounds) {
    return std::clamp(time, bounds.start, std::max(bounds.start, bounds.end));
}

}  // namespace

int64_t MultiplyDivide(int64_t a, int64_t b, int64_t c) {
    if (c == 0) {
        return 0;
    }
    const bool negative = (a < 0) != (b < 0) ? (c > 0) : (c < 0);
    uint64_t quotient = 0;
    const bool fits = DivideWide(MultiplyWide(Magnitude(a), Magnitude(b)), Magnitude(c), &quotient);
    if (a == 0 || b == 0) {
        return 0;
    }
    const uint64_t largest = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (!fits || quotient > largest) {
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return negative ? static_cast<int64_t>(0 - quotient) : static_cast<int64_t>(quotient);
}

int64_t FoldTime(int64_t time, TimeBounds bounds, LoopMode loop, bool* backward) {
    if (backward != nullptr) {
        *backward = false;
    }
    if (loop == LoopMode::none || bounds.end <= bounds.start) {
        return Hold(time, bounds);
    }
    // Unsigned throughout: a damaged movie's duration or a time run on for long can take the
    // differences past the int64_t range.
    const uint64_t length = static_cast<uint64_t>(bounds.end) - static_cast<uint64_t>(bounds.start);
    const bool palindrome = loop == LoopMode::palindrome;
    const uint64_t largestPeriod = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (length > (palindrome ? largestPeriod / 2 : largestPeriod)) {
        // No movie time could run on far enough to loop such a movie.
        return Hold(time, bounds);
    }
    const uint64_t period = palindrome ? 2 * length : length;
    uint64_t phase = 0;
    if (time >= bounds.start) {
        phase = (static_cast<uint64_t>(time) - static_cast<uint64_t>(bounds.start)) % period;
    } else {
        const uint64_t before = (static_cast<uint64_t>(bounds.start) - static_cast<uint64_t>(time)) % period;
        phase = before == 0 ? 0 : period - before;
    }
    if (phase > length) {
        if (backward != nullptr) {
            *backward = true;
        }
        return bounds.end - static_cast<int64_t>(phase - length);
    }
    return bounds.start + static_cast<int64_t>(phase);
}

int64_t TimeBaseState::RunOnTime(TimeScale scale) const {
    if (rate_ == 0 || scale <= 0) {
        return anchorTime_;
    }
    const int64_t elapsed = ClockNowMicroseconds() - anchorClock_;
    const int64_t advance =
        MultiplyDivide(elapsed, int64_t{rate_} * scale, kFixedOne * kMicrosecondsPerSecond);
    return SaturatingAdd(anchorTime_, advance);
}

int64_t TimeBaseState::CurrentTime(TimeScale scale, TimeBounds bounds, LoopMode loop) const {
    return FoldTime(RunOnTime(scale), bounds, loop);
}

void TimeBaseState::SetRate(Fixed rate, TimeScale scale, TimeBounds bounds, LoopMode loop) {
    const int64_t runOn = RunOnTime(scale);
    anchorTime_ = FoldTime(runOn, bounds, loop);
    if (loop == LoopMode::palindrome && bounds.end > bounds.start) {
        // Kept as a phase of the whole back-and-forth, so that the way back goes on backward.
        const int64_t period = 2 * (bounds.end - bounds.start);
        int64_t phase = (runOn - bounds.start) % period;
        anchorTime_ = bounds.start + (phase < 0 ? phase + period : phase);
    }
    anchorClock_ = ClockNowMicroseconds();
    rate_ = rate;
}

void TimeBaseState::SetTime(int64_t time, TimeBounds bounds) {
    anchorTime_ = Hold(time, bounds);
    anchorClock_ = ClockNowMicroseconds();
}

void TimeBaseState::ChangeScale(TimeScale from, TimeScale to, TimeBounds boundsInFrom) {
    anchorTime_ = ConvertTime(CurrentTime(from, boundsInFrom), from, to);
    anchorClock_ = ClockNowMicroseconds();
}

TimeBounds MoviePlaybackBounds(const MovieRecord& movie) {
    const int64_t duration = movie.Duration();
    if (!movie.playback.activeSegment) {
        return {0, duration};
    }
    // Edits may have shortened the movie since the segment was set.
    const TimeBounds segment = *movie.playback.activeSegment;
    return {std::min(segment.start, duration), std::min(segment.end, duration)};
}

LoopMode MovieLoopMode(const MovieRecord& movie) {
    if ((movie.playback.playHints & hintsLoop) != 0) {
        return (movie.playback.playHints & hintsPalindrome) != 0 ? LoopMode::palindrome
                                                                 : LoopMode::loop;
    }
    for (const UserDataItem& item : movie.userData->items) {
        if (item.type == FourCC("LOOP")) {
            const bool palindrome = item.bytes.size() >= 4 && item.bytes[0] == 0 &&
                                    item.bytes[1] == 0 && item.bytes[2] == 0 && item.bytes[3] == 1;
            return palindrome ? LoopMode::palindrome : LoopMode::loop;
        }
    }
    return LoopMode::none;
}

int64_t MovieCurrentTime(const MovieRecord& movie) {
    return movie.timeBase.CurrentTime(movie.timeScale, MoviePlaybackBounds(movie),
                                      MovieLoopMode(movie));
}

void SetMovieCurrentTime(MovieRecord& movie, int64_t time) {
    movie.timeBase.SetTime(time, MoviePlaybackBounds(movie));
    // The next pass draws the frame of the new time, even one playing every frame, which
    // otherwise goes on from the frame it drew.
    movie.playback.drawn.reset();
}

void SetMovieTimeBaseRate(MovieRecord& movie, Fixed rate) {
    movie.timeBase.SetRate(rate, movie.timeScale, MoviePlaybackBounds(movie), MovieLoopMode(movie));
}

}  // namespace engine
