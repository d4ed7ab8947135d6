// Time, duration, selection and active segment, in seconds and in movie time units.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

// The two getters zero their variables right after the guard, so that every later stop leaves
// zeros there; after the guard's exception the variables keep their values.
template <typename Number>
Movie ActiveSegmentFrame(HostObject object, Number* start, Number* duration) {
    if (AvailabilityGuardRaised()) {
        return nullptr;
    }
    *start = 0;
    *duration = 0;
    return object != nullptr ? MovieFromObject(object) : nullptr;
}

}  // namespace

// Not built yet: past the frame each method gives its group's no-movie result.

void SetActiveSegmentFramesZYX(HostObject object, int32_t, int32_t) {
    FrameOnly(object);
}

void GetActiveSegmentFramesZYX(HostObject object, int32_t* startFrame, int32_t* durationFrame) {
    (void)ActiveSegmentFrame(object, startFrame, durationFrame);
}

void SetActiveSegmentZYX(HostObject object, double, double) {
    FrameOnly(object);
}

void GetActiveSegmentZYX(HostObject object, double* startFrame, double* durationFrame) {
    (void)ActiveSegmentFrame(object, startFrame, durationFrame);
}

int32_t TimeZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

void SetTimeZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t PosterTimeZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

void SetPosterTimeZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

double DurationZYX(HostObject object) {
    return FrameOnly<double>(object, EarlyGroup::Durations);
}

double DurationFramesZYX(HostObject object) {
    return FrameOnly<double>(object, EarlyGroup::Durations);
}

int32_t TimeScaleZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

double SelectionLengthZYX(HostObject object) {
    return FrameOnly<double>(object, EarlyGroup::SelectionSeconds);
}

void SetSelectionLengthZYX(HostObject object, double) {
    FrameOnly(object);
}

double SelectionStartZYX(HostObject object) {
    return FrameOnly<double>(object, EarlyGroup::SelectionSeconds);
}

void SetSelectionStartZYX(HostObject object, double) {
    FrameOnly(object);
}

int32_t SelectionLengthFramesZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetSelectionLengthFramesZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t SelectionStartFramesZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetSelectionStartFramesZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

}  // namespace zyx
