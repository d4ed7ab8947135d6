// Changes that move the bounds a movie plays in (its active segment, edits to its duration) keep
// its current time where it was, held within the new bounds, with the rate going on from there.
#pragma once

#include <cstdint>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/time_base.h"

namespace engine {

template <typename Change>
void KeepingCurrentTime(MovieRecord& movie, Change change) {
    // Read under the old bounds, so that time run past them does not reappear under the new.
    const int64_t now = MovieCurrentTime(movie);
    change();
    SetMovieCurrentTime(movie, now);
}

}  // namespace engine
