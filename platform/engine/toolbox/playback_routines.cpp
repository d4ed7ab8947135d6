// Movie Toolbox routines that play a movie: its active segment, starting and stopping, going to
// either end, and whether it is done. Time runs on the time base's clock (model/time_base.h).
#include <cstdint>
#include <new>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/held_time.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/model/time_base.h"
#include "platform/engine/sound/sound_playback.h"
#include "platform/engine/toolbox/routine_arguments.h"
#include "platform/engine/video/frame_rendering.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace {

// A start time of -1 asks for the whole movie.
constexpr TimeValue kWholeMovie = -1;

[[nodiscard]] OSErr CheckSegment(const MovieRecord& movie, TimeValue start, TimeValue duration) {
    if (duration < 0) {
        return invalidDuration;
    }
    const int64_t movieDuration = movie.Duration();
    if (start < 0 || start > movieDuration) {
        return invalidTime;
    }
    if (int64_t{start} + duration > movieDuration) {
        return invalidDuration;
    }
    return noErr;
}

// StartMovie prerolls as QuickTime's does: a movie drawn somewhere has its first frame decoded,
// and a playing decoder's frame threads filled, before its clock runs, so that no frame is due
// before it could be decoded. Prerolling only saves time: memory that runs short for it is left
// to the pass that draws.
void PrerollDrawnMovie(const MovieRecord& movie) {
    if (movie.preferredRate == 0 || movie.playback.port == nullptr) {
        return;
    }
    try {
        engine::PrerollMovieFrames(movie, engine::MovieCurrentTime(movie), movie.preferredRate);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

extern "C" void SetMovieActiveSegment(Movie movie, TimeValue startTime, TimeValue duration) {
    RoutineCall call("SetMovieActiveSegment", movie, startTime, duration);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    if (startTime == kWholeMovie) {
        engine::KeepingCurrentTime(*record, [&] { record->playback.activeSegment.reset(); });
        return;
    }
    if (const OSErr error = CheckSegment(*record, startTime, duration); error != noErr) {
        call.Fail(error);
        return;
    }
    engine::KeepingCurrentTime(*record, [&] {
        record->playback.activeSegment =
            engine::TimeBounds{startTime, int64_t{startTime} + duration};
    });
}

extern "C" void GetMovieActiveSegment(Movie movie, TimeValue* startTime, TimeValue* duration) {
    RoutineCall call("GetMovieActiveSegment", movie, startTime, duration);
    const MovieRecord* record = MovieArgument(call, movie);
    // No segment (or no movie) reads as the whole movie's marker: start -1, duration 0.
    int64_t start = kWholeMovie;
    int64_t length = 0;
    if (record != nullptr && record->playback.activeSegment) {
        start = record->playback.activeSegment->start;
        length = record->playback.activeSegment->end - start;
    }
    if (startTime != nullptr) {
        *startTime = engine::AsTimeValue(start);
    }
    if (duration != nullptr) {
        *duration = engine::AsTimeValue(length);
    }
}

// Plays from wherever the movie stands: a movie at its end stays there, done.
extern "C" void StartMovie(Movie movie) {
    RoutineCall call("StartMovie", movie);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        record->active = true;
        PrerollDrawnMovie(*record);
        engine::SetMovieTimeBaseRate(*record, record->preferredRate);
        engine::ServiceSound();
    }
}

extern "C" void StopMovie(Movie movie) {
    RoutineCall call("StopMovie", movie);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        engine::SetMovieTimeBaseRate(*record, 0);
    }
}

// Both keep the rate: a playing movie plays on from there.
extern "C" void GoToBeginningOfMovie(Movie movie) {
    RoutineCall call("GoToBeginningOfMovie", movie);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        engine::SetMovieCurrentTime(*record, engine::MoviePlaybackBounds(*record).start);
    }
}

extern "C" void GoToEndOfMovie(Movie movie) {
    RoutineCall call("GoToEndOfMovie", movie);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        engine::SetMovieCurrentTime(*record, engine::MoviePlaybackBounds(*record).end);
    }
}

// A movie going backward is done at the start; one going forward, or standing, at the end; a
// looping movie never.
extern "C" Boolean IsMovieDone(Movie movie) {
    RoutineCall call("IsMovieDone", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return 0;
    }
    const engine::TimeBounds bounds = engine::MoviePlaybackBounds(*record);
    if (engine::MovieLoopMode(*record) != engine::LoopMode::none && bounds.end > bounds.start) {
        return 0;
    }
    const int64_t now = engine::MovieCurrentTime(*record);
    const bool done = record->timeBase.Rate() < 0 ? now <= bounds.start : now >= bounds.end;
    return done ? 1 : 0;
}
