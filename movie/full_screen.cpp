// Full-screen playback on a chosen screen.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {

// Not built yet: past the frame each method gives its group's no-movie result.

int32_t BeginFullScreenZYX(HostObject object, int32_t, HostBoolean, int32_t) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

int32_t EndFullScreenZYX(HostObject object, int32_t) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

}  // namespace zyx
