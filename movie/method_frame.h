// The outer shape every method of the movie extension shares: the availability guard, the object
// test, the lookup of the object's QuickTime movie, and the results when one of them stops the
// call. Also the conversions between seconds and movie time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/host_api.h"
#include "quicktime/quicktime.h"

namespace zyx {

// On hosts of 2014.0 or later QuickTime is not offered: raises UnsupportedOperationException
// with "QuickTime not available" and gives true, and the method returns at once.
bool AvailabilityGuardRaised();

// The QuickTime movie behind a host movie object; null for a nil object (the host is not asked),
// for a host without "getMovieMovie", and for an object that holds no movie.
Movie MovieFromObject(HostObject object);

// Where the frame stopped a call, if it did.
enum class FrameStop { None, Guard, NilObject, NoMovie };

// The early results of one group of methods, one per stop.
enum class EarlyGroup {
    ErrorCodes,        // 0, -1, -1
    Saving,            // 0, -1, -1
    PlainIntegers,     // 0, 0, 0
    Durations,         // 0.0, -1.0, -1.0
    SelectionSeconds,  // 0.0, 0.0, 0.0
    Booleans,          // false
    Pictures,          // nil
    GraphicsWorlds,    // 0, -2, -2
    GraphicsObjects,   // 0, -1, -1
};

// The early result of a group for a stop, as a number.
double EarlyValue(EarlyGroup group, FrameStop stop);

template <typename Result>
Result EarlyResult(EarlyGroup group, FrameStop stop) {
    const double value = EarlyValue(group, stop);
    if constexpr (std::is_pointer_v<Result>) {
        return nullptr;  // pictures: nil whatever the stop
    } else if constexpr (std::is_same_v<Result, HostBoolean>) {
        return value != 0.0 ? 1 : 0;
    } else {
        return static_cast<Result>(value);
    }
}

// The frame of an ordinary method: guard, nil-object test, movie lookup, in that order.
class MethodFrame {
  public:
    explicit MethodFrame(HostObject object);

    bool stopped() const { return stop_ != FrameStop::None; }
    FrameStop stop() const { return stop_; }
    Movie movie() const { return movie_; }

    template <typename Result>
    Result EarlyResult(EarlyGroup group) const {
        return zyx::EarlyResult<Result>(group, stop_);
    }

  private:
    FrameStop stop_ = FrameStop::None;
    Movie movie_ = nullptr;
};

// Seconds for a time in a time scale: value / scale in doubles (a scale of 0 gives an infinity
// or NaN, as the floating-point division does).
double SecondsFromTimeValue(TimeValue value, TimeScale scale);
// Movie time for seconds: scale * seconds, truncated toward zero.
TimeValue TimeValueFromSeconds(double seconds, TimeScale scale);
// A double truncated toward zero to 32 bits: NaN gives 0, values beyond the range the nearest
// end of it.
int32_t TruncateToInt32(double value);

}  // namespace zyx
