// The movie's box: its enabled visual tracks' rectangles under the track and movie matrices; and
// one track's.
#pragma once

#include "platform/engine/model/movie_model.h"

namespace engine {

// As GetMovieBox gives it; empty, at the origin the matrix gives, without visual content.
[[nodiscard]] Rect MovieBox(const MovieRecord& movie);
// One track's rectangle under its matrix and the movie's, enabled or not; empty as above for a
// track without a size.
[[nodiscard]] Rect TrackBox(const TrackRecord& track);

}  // namespace engine
