// Movie Toolbox routines on what a movie keeps about itself beyond its header: play hints, the
// changed flag, and the mark that asks for a redraw.
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/movies.h"

using engine::MovieArgument;
using engine::RoutineCall;

// Only the bits in the mask change. The hints are not saved, so the changed flag stays.
extern "C" void SetMoviePlayHints(Movie movie, int32_t flags, int32_t flagsMask) {
    RoutineCall call("SetMoviePlayHints", movie, flags, flagsMask);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        int32_t& hints = record->playback.playHints;
        hints = (hints & ~flagsMask) | (flags & flagsMask);
    }
}

// Drawing happens only in MoviesTask; this asks its next pass to redraw the whole frame.
extern "C" OSErr UpdateMovie(Movie movie) {
    RoutineCall call("UpdateMovie", movie);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return call.Result();
    }
    record->playback.needsRedraw = true;
    return noErr;
}

extern "C" Boolean HasMovieChanged(Movie movie) {
    RoutineCall call("HasMovieChanged", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    return record != nullptr && record->changed ? 1 : 0;
}

extern "C" void ClearMovieChanged(Movie movie) {
    RoutineCall call("ClearMovieChanged", movie);
    if (MovieRecord* record = MovieArgument(call, movie)) {
        record->changed = false;
    }
}
