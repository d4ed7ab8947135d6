#include "movie/method_frame.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "host/host_entries.h"
#include "host/host_exceptions.h"
#include "host/plugin_state.h"

namespace zyx {
namespace {

constexpr double kQuickTimeWithdrawnVersion = 2014.0;

}  // namespace

bool AvailabilityGuardRaised() {
    // An ordered comparison: a NaN version proceeds.
    if (HostVersion() >= kQuickTimeWithdrawnVersion) {
        RaiseHostException("UnsupportedOperationException", "QuickTime not available");
        return true;
    }
    return false;
}

Movie MovieFromObject(HostObject object) {
    if (object == nullptr) {
        return nullptr;
    }
    return static_cast<Movie>(HostGetMovieMovie(object));
}

double EarlyValue(EarlyGroup group, FrameStop stop) {
    const EarlyValues& values = kEarlyValues[static_cast<std::size_t>(group)];
    switch (stop) {
        case FrameStop::Guard:
            return values.guard;
        case FrameStop::NilObject:
            return values.nilObject;
        case FrameStop::NoMovie:
        case FrameStop::None:
            break;
    }
    return values.noMovie;
}

MethodFrame::MethodFrame(HostObject object) {
    if (AvailabilityGuardRaised()) {
        stop_ = FrameStop::Guard;
    } else if (object == nullptr) {
        stop_ = FrameStop::NilObject;
    } else if ((movie_ = MovieFromObject(object)) == nullptr) {
        stop_ = FrameStop::NoMovie;
    }
}

double SecondsFromTimeValue(TimeValue value, TimeScale scale) {
    return static_cast<double>(value) / static_cast<double>(scale);
}

TimeValue TimeValueFromSeconds(double seconds, TimeScale scale) {
    return TruncateToInt32(static_cast<double>(scale) * seconds);
}

int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    if (value <= kLowest) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= kHighest) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);  // truncates toward zero
}

}  // namespace zyx
