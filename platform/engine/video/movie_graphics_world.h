// The graphics world a movie draws into, as SetMovieGWorld gave it. A movie has none until then.
#pragma once

#include "platform/engine/model/movie_model.h"
#include "quicktime/quicktime.h"

namespace engine {

struct MovieGraphicsWorld {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
};

// The movie's port and device; both null when it has none, or when its port has since been
// disposed of (a disposed port is never drawn into or handed out again).
[[nodiscard]] MovieGraphicsWorld GraphicsWorldOf(const MovieRecord& movie);

}  // namespace engine
