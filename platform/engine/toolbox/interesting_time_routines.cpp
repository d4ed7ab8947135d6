// GetMovieNextInterestingTime: the nearest sample, sync sample or edit of the movie's enabled
// tracks of the media types asked for, in the direction of the rate; GetTrackNextInterestingTime
// the same in one track.
#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "platform/engine/model/interesting_time.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::RoutineCall;
using engine::TimeSpan;

namespace {

constexpr TimeValue kNothingFurther = -1;

bool IsOfTypes(const TrackRecord& track, int16_t typeCount, const OSType* types) {
    if (typeCount <= 0 || types == nullptr) {
        return true;  // no list means every media type
    }
    return std::find(types, types + typeCount, track.media->handlerType) != types + typeCount;
}

engine::TimeBounds SearchBounds(const MovieRecord& movie, uint16_t flags) {
    if (movie.playback.activeSegment && (flags & engine::kNextTimeIgnoreActiveSegment) == 0) {
        return *movie.playback.activeSegment;
    }
    return {0, movie.Duration()};
}

void Report(std::optional<TimeSpan> found, TimeValue* interestingTime,
            TimeValue* interestingDuration) {
    // A time past what a TimeValue holds cannot be named: clamped, it would be found again from
    // itself, and a caller stepping on would never finish.
    if (found && found->start > std::numeric_limits<TimeValue>::max()) {
        found.reset();
    }
    if (interestingTime != nullptr) {
        *interestingTime = found ? engine::AsTimeValue(found->start) : kNothingFurther;
    }
    if (interestingDuration != nullptr) {
        *interestingDuration = found ? engine::AsTimeValue(found->duration) : 0;
    }
}

engine::InterestingTimeSearch SearchOf(const MovieRecord& movie, int16_t flags, TimeValue time,
                                       Fixed rate) {
    engine::InterestingTimeSearch search;
    search.flags = static_cast<uint16_t>(flags);
    search.time = time;
    search.backward = rate < 0;
    search.bounds = SearchBounds(movie, search.flags);
    search.movieScale = movie.timeScale;
    return search;
}

}  // namespace

extern "C" void GetMovieNextInterestingTime(Movie movie, int16_t interestingTimeFlags,
                                            int16_t numMediaTypes, const OSType* whichMediaTypes,
                                            TimeValue time, Fixed rate, TimeValue* interestingTime,
                                            TimeValue* interestingDuration) {
    RoutineCall call("GetMovieNextInterestingTime", movie, interestingTimeFlags, numMediaTypes,
                     whichMediaTypes, time, rate, interestingTime, interestingDuration);
    const MovieRecord* record = engine::MovieArgument(call, movie);
    if (record == nullptr) {
        Report(std::nullopt, interestingTime, interestingDuration);
        return;
    }
    const engine::InterestingTimeSearch search =
        SearchOf(*record, interestingTimeFlags, time, rate);
    std::optional<TimeSpan> nearest;
    try {
        for (const auto& track : record->tracks) {
            if ((track->flags & engine::kTrackEnabled) == 0 || track->media == nullptr ||
                !IsOfTypes(*track, numMediaTypes, whichMediaTypes)) {
                continue;
            }
            const auto found = engine::NextInterestingTimeInTrack(*track, search);
            if (found && (!nearest || engine::IsNearer(*found, *nearest, search.backward))) {
                nearest = found;
            }
        }
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        nearest.reset();
    }
    Report(nearest, interestingTime, interestingDuration);
}

extern "C" void GetTrackNextInterestingTime(Track track, int16_t interestingTimeFlags,
                                            TimeValue time, Fixed rate, TimeValue* interestingTime,
                                            TimeValue* interestingDuration) {
    RoutineCall call("GetTrackNextInterestingTime", track, interestingTimeFlags, time, rate,
                     interestingTime, interestingDuration);
    const TrackRecord* record = engine::TrackArgument(call, track);
    if (record == nullptr) {
        Report(std::nullopt, interestingTime, interestingDuration);
        return;
    }
    std::optional<TimeSpan> found;
    try {
        found = engine::NextInterestingTimeInTrack(
            *record, SearchOf(*record->movie, interestingTimeFlags, time, rate));
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
    }
    Report(found, interestingTime, interestingDuration);
}
