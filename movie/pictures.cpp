// Single frames of a movie as host pictures.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {

// Not built yet: past the frame each method gives nil.

HostObject PosterPictureZYX(HostObject object) {
    return FrameOnly<HostObject>(object, EarlyGroup::Pictures);
}

HostObject MoviePictureZYX(HostObject object, double) {
    return FrameOnly<HostObject>(object, EarlyGroup::Pictures);
}

HostObject MoviePictureFramesZYX(HostObject object, double) {
    return FrameOnly<HostObject>(object, EarlyGroup::Pictures);
}

}  // namespace zyx
