// The outer shape every method of the movie extension shares: the availability guard, the object
// test, the lookup of the object's QuickTime movie, and the results when one of them stops the
// call. Also the conversions between seconds and movie time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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

// The groups of methods that share their early results.
enum class EarlyGroup {
    ErrorCodes,
    Saving,
    PlainIntegers,
    Durations,
    SelectionSeconds,
    Booleans,
    Pictures,  // nil whatever the stop
    GraphicsWorlds,
    GraphicsObjects,
    Count
};

// What a group's methods give when the frame stops them, one number per stop.
struct EarlyValues {
    EarlyGroup group;
    double guard;
    double nilObject;
    double noMovie;
};
inline constexpr EarlyValues kEarlyValues[] = {
    {EarlyGroup::ErrorCodes, 0, -1, -1},
    {EarlyGroup::Saving, 0, -1, -1},
    {EarlyGroup::PlainIntegers, 0, 0, 0},
    {EarlyGroup::Durations, 0.0, -1.0, -1.0},
    {EarlyGroup::SelectionSeconds, 0.0, 0.0, 0.0},
    {EarlyGroup::Booleans, 0, 0, 0},
    {EarlyGroup::Pictures, 0, 0, 0},
    {EarlyGroup::GraphicsWorlds, 0, -2, -2},
    {EarlyGroup::GraphicsObjects, 0, -1, -1},
};

constexpr bool EarlyRowsInGroupOrder() {
    for (std::size_t i = 0; i < std::size(kEarlyValues); ++i) {
        if (kEarlyValues[i].group != static_cast<EarlyGroup>(i)) {
            return false;
        }
    }
    return std::size(kEarlyValues) == static_cast<std::size_t>(EarlyGroup::Count);
}
static_assert(EarlyRowsInGroupOrder(), "one row per group, in the order of EarlyGroup");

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

    bool Stopped() const { return stop_ != FrameStop::None; }
    FrameStop Stop() const { return stop_; }
    ::Movie Movie() const { return movie_; }

    template <typename Result>
    Result EarlyResult(EarlyGroup group) const {
        return zyx::EarlyResult<Result>(group, stop_);
    }

  private:
    FrameStop stop_ = FrameStop::None;
    ::Movie movie_ = nullptr;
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
