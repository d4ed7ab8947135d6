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

struct Selection {
    TimeValue start = 0;
    TimeValue duration = 0;
};

// A pair QuickTime leaves unwritten reads as zeros.
Selection ReadSelection(Movie movie) {
    Selection selection;
    GetMovieSelection(movie, &selection.start, &selection.duration);
    return selection;
}

Selection ReadActiveSegment(Movie movie) {
    Selection segment;
    GetMovieActiveSegment(movie, &segment.start, &segment.duration);
    return segment;
}

}  // namespace

void SetActiveSegmentFramesZYX(HostObject object, int32_t startFrame, int32_t durationFrame) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    SetMovieActiveSegment(frame.Movie(), startFrame, durationFrame);
}

void GetActiveSegmentFramesZYX(HostObject object, int32_t* startFrame, int32_t* durationFrame) {
    const Movie movie = ActiveSegmentFrame(object, startFrame, durationFrame);
    if (movie == nullptr) {
        return;
    }
    const Selection segment = ReadActiveSegment(movie);
    *startFrame = segment.start;
    *durationFrame = segment.duration;
}

void SetActiveSegmentZYX(HostObject object, double startFrame, double durationFrame) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    const TimeScale scale = GetMovieTimeScale(frame.Movie());
    SetMovieActiveSegment(frame.Movie(), TimeValueFromSeconds(startFrame, scale),
                          TimeValueFromSeconds(durationFrame, scale));
}

void GetActiveSegmentZYX(HostObject object, double* startFrame, double* durationFrame) {
    const Movie movie = ActiveSegmentFrame(object, startFrame, durationFrame);
    if (movie == nullptr) {
        return;
    }
    const TimeScale scale = GetMovieTimeScale(movie);
    const Selection segment = ReadActiveSegment(movie);
    *startFrame = SecondsFromTimeValue(segment.start, scale);
    *durationFrame = SecondsFromTimeValue(segment.duration, scale);
}

int32_t TimeZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return GetMovieTime(frame.Movie(), nullptr);
}

void SetTimeZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMovieTimeValue(frame.Movie(), value);
    }
}

int32_t PosterTimeZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return GetMoviePosterTime(frame.Movie());
}

void SetPosterTimeZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMoviePosterTime(frame.Movie(), value);
    }
}

double DurationZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<double>(EarlyGroup::Durations);
    }
    const TimeValue duration = GetMovieDuration(frame.Movie());
    return SecondsFromTimeValue(duration, GetMovieTimeScale(frame.Movie()));
}

double DurationFramesZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<double>(EarlyGroup::Durations);
    }
    return static_cast<double>(GetMovieDuration(frame.Movie()));
}

int32_t TimeScaleZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    return GetMovieTimeScale(frame.Movie());
}

double SelectionLengthZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<double>(EarlyGroup::SelectionSeconds);
    }
    const Selection selection = ReadSelection(frame.Movie());
    return SecondsFromTimeValue(selection.duration, GetMovieTimeScale(frame.Movie()));
}

void SetSelectionLengthZYX(HostObject object, double value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    const Selection selection = ReadSelection(frame.Movie());
    const TimeScale scale = GetMovieTimeScale(frame.Movie());
    SetMovieSelection(frame.Movie(), selection.start, TimeValueFromSeconds(value, scale));
}

double SelectionStartZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<double>(EarlyGroup::SelectionSeconds);
    }
    const Selection selection = ReadSelection(frame.Movie());
    return SecondsFromTimeValue(selection.start, GetMovieTimeScale(frame.Movie()));
}

void SetSelectionStartZYX(HostObject object, double value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    const Selection selection = ReadSelection(frame.Movie());
    const TimeScale scale = GetMovieTimeScale(frame.Movie());
    SetMovieSelection(frame.Movie(), TimeValueFromSeconds(value, scale), selection.duration);
}

int32_t SelectionLengthFramesZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    return ReadSelection(frame.Movie()).duration;
}

void SetSelectionLengthFramesZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    SetMovieSelection(frame.Movie(), ReadSelection(frame.Movie()).start, value);
}

int32_t SelectionStartFramesZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    return ReadSelection(frame.Movie()).start;
}

void SetSelectionStartFramesZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    SetMovieSelection(frame.Movie(), value, ReadSelection(frame.Movie()).duration);
}

}  // namespace zyx
