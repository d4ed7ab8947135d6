// GetMoviePict, GetMoviePosterPict, GetTrackPict, KillPicture and QuickTime for Windows'
// GetDIBFromPICT.
#include <cstring>
#include <new>

#include "platform/engine/model/movie_box.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/toolbox/routine_arguments.h"
#include "platform/engine/video/frame_rendering.h"
#include "platform/engine/video/pictures.h"
#include "platform/win32/win32.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace {

constexpr int32_t k72DpiInPixelsPerMeter = 2835;

// A picture of the box that `draw` fills, which the caller owns; null with the call
// failed.
template <typename Draw>
PicHandle PictureOfFrame(RoutineCall& call, const Rect& box, const Draw& draw) {
    try {
        auto picture = std::make_unique<engine::PictureHolder>(box);
        const engine::PictureRecordHead& head = picture->Head();
        const engine::PixelTarget target{picture->Pixels(), head.width * 4, head.width,
                                         head.height,       box.left,       box.top};
        draw(target);
        return engine::RegisterPicture(std::move(picture));
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return nullptr;
    }
}

// The frame of the selected tracks at `time`.
PicHandle PictureOfFrame(RoutineCall& call, const MovieRecord& movie, int64_t time,
                         engine::TrackSelection selection) {
    return PictureOfFrame(call, engine::MovieBox(movie), [&](const engine::PixelTarget& target) {
        engine::RenderMovieFrame(movie, time, selection, target);
    });
}

// BITMAPINFOHEADER, then 32-bit B, G, R, 0 pixels in bottom-up rows (4 bytes each, so no padding).
void WritePackedDIB(const engine::PictureHolder& picture, unsigned char* block) {
    const engine::PictureRecordHead& head = picture.Head();
    const std::size_t rowBytes = static_cast<std::size_t>(head.width) * 4;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = head.width;
    info.biHeight = head.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biSizeImage = static_cast<uint32_t>(rowBytes * head.height);
    info.biXPelsPerMeter = k72DpiInPixelsPerMeter;
    info.biYPelsPerMeter = k72DpiInPixelsPerMeter;
    std::memcpy(block, &info, sizeof info);
    unsigned char* out = block + sizeof info;
    for (int row = head.height - 1; row >= 0; --row) {
        const unsigned char* in = picture.Pixels() + rowBytes * static_cast<std::size_t>(row);
        for (int column = 0; column < head.width; ++column, in += 4, out += 4) {
            out[0] = in[3];
            out[1] = in[2];
            out[2] = in[1];
        }
    }
}

}  // namespace

// Any time from the start to the end of the movie; an inactive movie works too.
extern "C" PicHandle GetMoviePict(Movie movie, TimeValue time) {
    RoutineCall call("GetMoviePict", movie, time);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    if (time < 0 || time > record->Duration()) {
        call.Fail(invalidTime);
        return nullptr;
    }
    return PictureOfFrame(call, *record, time, engine::TrackSelection::enabled);
}

extern "C" PicHandle GetMoviePosterPict(Movie movie) {
    RoutineCall call("GetMoviePosterPict", movie);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    return PictureOfFrame(call, *record, record->posterTime, engine::TrackSelection::poster);
}

// The track alone, enabled or not, in a picture of its own box; any time of the movie.
extern "C" PicHandle GetTrackPict(Track track, TimeValue time) {
    RoutineCall call("GetTrackPict", track, time);
    const TrackRecord* record = engine::TrackArgument(call, track);
    if (record == nullptr) {
        return nullptr;
    }
    const MovieRecord& movie = *record->movie;
    if (time < 0 || time > movie.Duration()) {
        call.Fail(invalidTime);
        return nullptr;
    }
    return PictureOfFrame(call, engine::TrackBox(*record), [&](const engine::PixelTarget& target) {
        engine::RenderTrackFrame(*record, time, target);
    });
}

extern "C" void KillPicture(PicHandle picture) {
    RoutineCall call("KillPicture", picture);
    if (!call.Failed() && !engine::DisposePicture(picture)) {
        call.Fail(paramErr);
    }
}

// A packed DIB in one fixed block, so that its handle is its address; an empty picture has no
// bitmap.
extern "C" void* GetDIBFromPICT(PicHandle picture) {
    RoutineCall call("GetDIBFromPICT", picture);
    if (call.Failed()) {
        return nullptr;
    }
    const engine::PictureHolder* holder = engine::FindLivePicture(picture);
    if (holder == nullptr || holder->Head().width <= 0 || holder->Head().height <= 0) {
        call.Fail(paramErr);
        return nullptr;
    }
    const engine::PictureRecordHead& head = holder->Head();
    const std::size_t size =
        sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(head.width) * head.height * 4;
    void* block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    if (block == nullptr) {
        call.Fail(memFullErr);
        return nullptr;
    }
    WritePackedDIB(*holder, static_cast<unsigned char*>(block));
    return block;
}
