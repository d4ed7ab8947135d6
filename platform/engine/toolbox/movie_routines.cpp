// Movie Toolbox routines on whole movies.
#include <memory>
#include <new>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/movies.h"

using engine::MovieArgument;
using engine::RoutineCall;

extern "C" Movie NewMovie(int32_t flags) {
    RoutineCall call("NewMovie", flags);
    if (call.Failed()) {
        return nullptr;
    }
    try {
        return engine::AdoptMovie(std::make_unique<MovieRecord>((flags & newMovieActive) != 0));
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return nullptr;
    }
}

extern "C" void DisposeMovie(Movie movie) {
    RoutineCall call("DisposeMovie", movie);
    if (MovieArgument(call, movie) != nullptr) {
        engine::ReleaseMovie(movie).reset();
    }
}

extern "C" TimeScale GetMovieTimeScale(Movie movie) {
    RoutineCall call("GetMovieTimeScale", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record == nullptr ? 0 : record->timeScale;
}

extern "C" void SetMovieTimeScale(Movie movie, TimeScale timeScale) {
    RoutineCall call("SetMovieTimeScale", movie, timeScale);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    // Times are divided by the scale; zero or a negative scale would make them meaningless.
    if (timeScale <= 0) {
        call.Fail(paramErr);
        return;
    }
    engine::ChangeMovieTimeScale(*record, timeScale);
}

extern "C" Boolean GetMovieActive(Movie movie) {
    RoutineCall call("GetMovieActive", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record != nullptr && record->active;
}

extern "C" void SetMovieActive(Movie movie, Boolean active) {
    RoutineCall call("SetMovieActive", movie, active);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        record->active = active != 0;
    }
}
