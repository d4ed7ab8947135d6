// Drawing a movie into an offscreen graphics world, whole or into a rectangle.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

// The graphics-world methods test their handle before the movie: 0 gives -1, and a missing
// movie (a nil object included) -2.
FrameStop GWorldFrame(HostObject object, int32_t gworldHandle, Movie* movie, int32_t* early) {
    if (AvailabilityGuardRaised()) {
        *early = EarlyResult<int32_t>(EarlyGroup::GraphicsWorlds, FrameStop::Guard);
        return FrameStop::Guard;
    }
    if (gworldHandle == 0) {
        *early = -1;
        return FrameStop::NilObject;
    }
    *movie = MovieFromObject(object);
    if (*movie == nullptr) {
        *early = EarlyResult<int32_t>(EarlyGroup::GraphicsWorlds, FrameStop::NoMovie);
        return FrameStop::NoMovie;
    }
    return FrameStop::None;
}

// Not built yet: past the frame, the no-movie result.
int32_t GWorldFrameOnly(HostObject object, int32_t gworldHandle) {
    Movie movie = nullptr;
    int32_t early = 0;
    if (GWorldFrame(object, gworldHandle, &movie, &early) != FrameStop::None) {
        return early;
    }
    return EarlyResult<int32_t>(EarlyGroup::GraphicsWorlds, FrameStop::NoMovie);
}

}  // namespace

// A host graphics object has no QuickTime port the plugin can reach, so these declarations
// draw nothing and say so.
int32_t DrawIntoGraphicsZYX(HostObject object, HostObject) {
    if (AvailabilityGuardRaised()) {
        return EarlyResult<int32_t>(EarlyGroup::GraphicsObjects, FrameStop::Guard);
    }
    (void)object;
    return -1;
}

int32_t DrawMovieGWorldZYX(HostObject object, int32_t gworldHandle) {
    return GWorldFrameOnly(object, gworldHandle);
}

int32_t DrawMovieGWorldIntoRectZYX(HostObject object, int32_t gworldHandle, int32_t, int32_t,
                                   int32_t, int32_t) {
    return GWorldFrameOnly(object, gworldHandle);
}

int32_t ShowMovieGWorldZYX(HostObject object, int32_t gworldHandle) {
    return GWorldFrameOnly(object, gworldHandle);
}

int32_t ShowMovieGWorldIntoRectZYX(HostObject object, int32_t gworldHandle, int32_t, int32_t,
                                   int32_t, int32_t) {
    return GWorldFrameOnly(object, gworldHandle);
}

}  // namespace zyx
