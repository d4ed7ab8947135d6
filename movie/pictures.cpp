// Single frames of a movie as host pictures.
#include "host/host_entries.h"
#include "movie/method_frame.h"
#include "movie/movie_methods.h"
#include "platform/win32/win32.h"

namespace zyx {
namespace {

// The host picture made from a QuickDraw picture: QuickTime converts it into a DIB that the host
// takes over. The order is fixed: save the graphics world, convert, build, dispose, restore.
HostObject PictureFromPicHandle(PicHandle picture, bool disposePicture) {
    if (picture == nullptr) {
        return nullptr;
    }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    void* dib = GetDIBFromPICT(picture);
    HostObject result = nullptr;
    if (dib != nullptr) {
        if (FindHostEntry(HostEntry::BuildPictureFromDIB) != nullptr) {
            // The host owns the DIB from this call on, whatever it answers.
            result = HostBuildPictureFromDIB(dib);
        } else {
            // No host picture takes the DIB over, so it is freed here rather than leaked.
            GlobalFree(dib);
        }
    }
    if (disposePicture) {
        KillPicture(picture);
    }
    SetGWorld(savedPort, savedDevice);
    return result;
}

}  // namespace

HostObject PosterPictureZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostObject>(EarlyGroup::Pictures);
    }
    return PictureFromPicHandle(GetMoviePosterPict(frame.Movie()), true);
}

HostObject MoviePictureZYX(HostObject object, double position) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostObject>(EarlyGroup::Pictures);
    }
    const TimeScale scale = GetMovieTimeScale(frame.Movie());
    return PictureFromPicHandle(GetMoviePict(frame.Movie(), TimeValueFromSeconds(position, scale)),
                                true);
}

// The frame position is a movie time value already.
HostObject MoviePictureFramesZYX(HostObject object, double framePosition) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostObject>(EarlyGroup::Pictures);
    }
    return PictureFromPicHandle(GetMoviePict(frame.Movie(), TruncateToInt32(framePosition)), true);
}

}  // namespace zyx
