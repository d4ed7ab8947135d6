// The movie's box: its enabled visual tracks' rectangles under the track and movie matrices.
#pragma once

#include "platform/engine/model/movie_model.h"

namespace engine {

// As GetMovieBox gives it; empty, at the origin the matrix gives, without visual content.
[[nodiscard]] Rect MovieBox(const MovieRecord& movie);

}  // namespace engine
