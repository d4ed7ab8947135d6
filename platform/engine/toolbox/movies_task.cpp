// MoviesTask: the pass in which QuickTime draws, and in which a capture of the sound catches up
// with the clock. Movie time does not depend on it: the time base computes the current time from
// its clock whenever it is asked.
//
// While a movie plays, a pass spends at most about a frame's duration decoding
// (video/decoding_threads.h): a frame not out by then is skipped, the picture before stays, and
// the next pass goes on to the frame due then, as QuickTime drops frames it cannot keep up with.
// With hintsPlayingEveryFrame nothing is skipped: each pass draws the frame after the one drawn,
// however long it takes to decode, until the drawing reaches the movie's time.
#include <algorithm>
#include <new>
#include <optional>

#include "platform/engine/base/playback_constants.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/interesting_time.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/quickdraw/screen_windows.h"
#include "platform/engine/sound/sound_playback.h"
#include "platform/engine/video/frame_rendering.h"
#include "platform/engine/video/movie_graphics_world.h"

using engine::RoutineCall;

namespace {

engine::PixelTarget TargetOf(engine::GWorldHolder& world) {
    const Rect& bounds = (*world.PixelMap())->bounds;
    return {reinterpret_cast<unsigned char*>((*world.PixelMap())->baseAddr),
            world.RowBytes(),
            world.Width(),
            world.Height(),
            bounds.left,
            bounds.top};
}

// A window's pixels cover its port rectangle, which starts at (0, 0).
engine::PixelTarget TargetOf(engine::WindowHolder& window) {
    return {window.Pixels(), window.RowBytes(), window.Width(), window.Height(), 0, 0};
}

bool PlaysEveryFrame(const MovieRecord& movie) {
    return (movie.playback.playHints & hintsPlayingEveryFrame) != 0;
}

// A time in the first frame after `drawn` on the way to `due`, among the visual tracks; `due`
// itself when no frame starts between (or the movie looped round). The middle of the frame,
// not its start: a start in the movie's scale is rounded down from the media's, and would show
// the frame before.
int64_t NextFrameInOrder(const MovieRecord& movie, int64_t drawn, int64_t due) {
    const bool backward = movie.timeBase.Rate() < 0;
    if (backward ? due >= drawn : due <= drawn) {
        return due;
    }
    engine::InterestingTimeSearch search;
    search.flags = engine::kNextTimeMediaSample;
    search.time = drawn;
    search.backward = backward;
    search.bounds = engine::MoviePlaybackBounds(movie);
    search.movieScale = movie.timeScale;
    std::optional<engine::TimeSpan> nearest;
    for (const auto& track : movie.tracks) {
        if ((track->flags & engine::kTrackEnabled) == 0 || track->media == nullptr ||
            track->media->handlerType != VideoMediaType) {
            continue;
        }
        const std::optional<engine::TimeSpan> next =
            engine::NextInterestingTimeInTrack(*track, search);
        if (next && (!nearest || engine::IsNearer(*next, *nearest, backward))) {
            nearest = next;
        }
    }
    if (!nearest || (backward ? nearest->start <= due : nearest->start >= due)) {
        return due;
    }
    const int64_t middle = nearest->start + nearest->duration / 2;
    return backward ? std::max(middle, due) : std::min(middle, due);
}

// Draws the movie's current frame into its graphics world when it is due: after UpdateMovie or a
// new graphics world, or when the time or the box moved on since the last pass. A port that has
// gone away fails the call; a movie without a graphics world, or inactive, draws nothing. A frame
// skipped for want of time leaves the last one drawn, to be drawn over at the next pass.
void DrawWhenDue(RoutineCall& call, MovieRecord& movie) {
    engine::PlaybackState& playback = movie.playback;
    if (!movie.active || playback.port == nullptr) {
        return;
    }
    const engine::MovieGraphicsWorld world = engine::GraphicsWorldOf(movie);
    if (world.port == nullptr) {
        call.Fail(paramErr);
        return;
    }
    engine::GWorldHolder* pixels = engine::FindLiveGWorld(world.port);
    engine::WindowHolder* window = pixels == nullptr ? engine::FindLiveWindow(world.port) : nullptr;
    if (pixels == nullptr && window == nullptr) {
        return;  // a port with no pixels of its own
    }
    const Fixed rate = movie.timeBase.Rate();
    engine::PlaybackState::DrawnFrame frame{engine::MovieCurrentTime(movie), world.port,
                                            movie.matrix};
    const bool sameWorld = playback.drawn && playback.drawn->port == frame.port &&
                           playback.drawn->matrix == frame.matrix;
    if (!playback.needsRedraw && sameWorld && playback.drawn->time == frame.time) {
        return;
    }
    std::optional<engine::DecodeBudget> budget;
    if (rate != 0 && !PlaysEveryFrame(movie)) {
        budget.emplace();
        budget->rate = rate;
    }
    try {
        if (rate != 0 && PlaysEveryFrame(movie) && sameWorld) {
            frame.time = NextFrameInOrder(movie, playback.drawn->time, frame.time);
        }
        engine::RenderMovieFrame(movie, frame.time, engine::TrackSelection::enabled,
                                 pixels != nullptr ? TargetOf(*pixels) : TargetOf(*window),
                                 budget ? &*budget : nullptr);
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return;
    }
    if (budget && budget->late) {
        return;
    }
    if (window != nullptr) {
        window->Present();
    }
    playback.needsRedraw = false;
    playback.drawn = frame;
}

}  // namespace

// A null movie means every active movie; each gets one pass whatever the time allowance.
extern "C" void MoviesTask(Movie movie, int32_t maxMilliSecToUse) {
    RoutineCall call("MoviesTask", movie, maxMilliSecToUse);
    if (movie != nullptr) {
        if (MovieRecord* record = engine::MovieArgument(call, movie)) {
            DrawWhenDue(call, *record);
        }
        engine::ServiceSound();
        return;
    }
    if (call.Failed()) {
        return;
    }
    for (MovieRecord* record : engine::LiveMovies()) {
        DrawWhenDue(call, *record);
    }
    engine::ServiceSound();
}
