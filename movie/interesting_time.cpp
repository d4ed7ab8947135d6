// Stepping through a movie's video: the next interesting time, with or without flags and a rate.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {

// Not built yet: past the frame each method gives false and leaves its variables untouched.

HostBoolean NextInterestingVideoTimeWithFlagsZYX(HostObject object, int32_t, int32_t*, int32_t*) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean NextInterestingVideoTimeWithFlagsAndRateZYX(HostObject object, int32_t, int32_t*,
                                                        int32_t*, double) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean NextInterestingVideoTimeZYX(HostObject object, int32_t*, int32_t*) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean NextInterestingVideoTimeWithRateZYX(HostObject object, int32_t*, int32_t*, double) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

}  // namespace zyx
