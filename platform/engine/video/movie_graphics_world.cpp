// GetMovieGWorld and SetMovieGWorld. The graphics world is not saved in the movie, so changing it
// leaves the changed flag alone.
#include "platform/engine/video/movie_graphics_world.h"

#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/devices.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/quickdraw/ports.h"
#include "platform/engine/quickdraw/screen_windows.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace engine {
namespace {

// A graphics world draws on its own device, a window on its screen, any other port on the main
// screen.
GDHandle OwnDeviceOf(const void* port) {
    if (GWorldHolder* world = FindLiveGWorld(port)) {
        return world->Device();
    }
    if (WindowHolder* window = FindLiveWindow(port)) {
        if (FindLiveDevice(window->Screen()) != nullptr) {
            return window->Screen();
        }
    }
    return MainScreen();
}

}  // namespace

MovieGraphicsWorld GraphicsWorldOf(const MovieRecord& movie) {
    const PlaybackState& playback = movie.playback;
    if (playback.port == nullptr || !IsLivePort(playback.port)) {
        return {};
    }
    // Screens can be configured away; the port then draws on its own device.
    const GDHandle device =
        FindLiveDevice(playback.device) != nullptr ? playback.device : OwnDeviceOf(playback.port);
    return {playback.port, device};
}

}  // namespace engine

extern "C" void GetMovieGWorld(Movie movie, CGrafPtr* port, GDHandle* gdh) {
    RoutineCall call("GetMovieGWorld", movie, port, gdh);
    const MovieRecord* record = MovieArgument(call, movie);
    const engine::MovieGraphicsWorld world =
        record == nullptr ? engine::MovieGraphicsWorld{} : engine::GraphicsWorldOf(*record);
    if (port != nullptr) {
        *port = world.port;
    }
    if (gdh != nullptr) {
        *gdh = world.device;
    }
}

// A null port leaves the movie without a graphics world, so that restoring a saved null puts it
// back as it was. A graphics world brings its own device whatever `gdh` says, as in SetGWorld;
// another port draws on `gdh`, or on the main screen when that is null.
extern "C" void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle gdh) {
    RoutineCall call("SetMovieGWorld", movie, port, gdh);
    MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    engine::PlaybackState& playback = record->playback;
    if (port == nullptr) {
        playback.port = nullptr;
        playback.device = nullptr;
        return;
    }
    if (!engine::IsLivePort(port)) {
        call.Fail(paramErr);
        return;
    }
    GDHandle device = gdh;
    if (engine::FindLiveGWorld(port) != nullptr || gdh == nullptr) {
        device = engine::OwnDeviceOf(port);
    } else if (engine::FindLiveDevice(gdh) == nullptr) {
        call.Fail(paramErr);
        return;
    }
    playback.port = port;
    playback.device = device;
    // The new world has never shown this movie.
    playback.needsRedraw = true;
}
