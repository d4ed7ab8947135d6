// Track, media and user-data queries: media types, time code, sound, streaming, QuickTime VR,
// auto-play and looping.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {

// Not built yet: past the frame each method gives its group's no-movie result.

HostBoolean IsMediaTypeInMovieZYX(HostObject object, HostString) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean MovieHasTimeCodeTrackZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean MovieHasSoundTrackZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean IsQTVRmovieZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean IsStreamedMovieZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

HostBoolean IsAutoPlayMovieZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

int32_t LoopingZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetLoopingZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

}  // namespace zyx
