// MoviesTask: the pass in which QuickTime draws, and in which a capture of the sound catches up
// with the clock. Movie time does not depend on it: the time base computes the current time from
// its clock whenever it is asked.
#include <new>

#include "platform/engine/base/routine_call.h"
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

// Draws the movie's current frame into its graphics world when it is due: after UpdateMovie or a
// new graphics world, or when the time or the box moved on since the last pass. A port that has
// gone away fails the call; a movie without a graphics world, or inactive, draws nothing.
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
    const engine::PlaybackState::DrawnFrame frame{engine::MovieCurrentTime(movie), world.port,
                                                  movie.matrix};
    if (!playback.needsRedraw && playback.drawn && playback.drawn->time == frame.time &&
        playback.drawn->port == frame.port && playback.drawn->matrix == frame.matrix) {
        return;
    }
    try {
        engine::RenderMovieFrame(movie, frame.time, engine::TrackSelection::enabled,
                                 pixels != nullptr ? TargetOf(*pixels) : TargetOf(*window));
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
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
