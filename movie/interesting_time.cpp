// Stepping through a movie's video: the next interesting time, with or without flags and a rate.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

constexpr OSType kVideoMediaType = 0x76696465;  // 'vide'
constexpr int32_t kNextTimeStep = 16;
constexpr int32_t kNextTimeEdgeOK = 0x4000;

// Without flags a step is asked for; from 0 the frame at 0 itself counts, so that stepping
// can begin with the first frame.
int32_t StepFlags(int32_t time) {
    return time == 0 ? kNextTimeStep | kNextTimeEdgeOK : kNextTimeStep;
}

Fixed FixedRate(double rate) {
    return TruncateToInt32(rate * 65536.0);
}

// One search of the video media from the caller's time; both variables come back as QuickTime
// left its outputs, which start as the caller's values.
HostBoolean SearchVideo(HostObject object, int32_t flags, int32_t* time, int32_t* duration,
                        Fixed rate, bool flagsFromTime) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    const TimeValue start = *time;
    TimeValue interestingTime = start;
    TimeValue interestingDuration = *duration;
    const OSType types[1] = {kVideoMediaType};
    // QuickTime's flags are 16 bits; higher bits of the host integer are dropped.
    const int32_t chosen = flagsFromTime ? StepFlags(start) : flags;
    GetMovieNextInterestingTime(frame.Movie(), static_cast<int16_t>(chosen), 1, types, start, rate,
                                &interestingTime, &interestingDuration);
    *duration = interestingDuration;
    *time = interestingTime;
    return 1;
}

}  // namespace

HostBoolean NextInterestingVideoTimeWithFlagsZYX(HostObject object, int32_t flags, int32_t* time,
                                                 int32_t* duration) {
    return SearchVideo(object, flags, time, duration, 0, false);
}

HostBoolean NextInterestingVideoTimeWithFlagsAndRateZYX(HostObject object, int32_t flags,
                                                        int32_t* time, int32_t* duration,
                                                        double rate) {
    return SearchVideo(object, flags, time, duration, FixedRate(rate), false);
}

HostBoolean NextInterestingVideoTimeZYX(HostObject object, int32_t* time, int32_t* duration) {
    return SearchVideo(object, 0, time, duration, 0, true);
}

HostBoolean NextInterestingVideoTimeWithRateZYX(HostObject object, int32_t* time, int32_t* duration,
                                                double rate) {
    return SearchVideo(object, 0, time, duration, FixedRate(rate), true);
}

}  // namespace zyx
