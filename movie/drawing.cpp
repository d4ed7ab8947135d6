// Drawing a movie into an offscreen graphics world, whole or into a rectangle.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

// What the graphics-world methods change besides the movie's graphics world.
struct DrawingPlan {
    bool placeInRect = false;           // the box is set to the rectangle and restored
    bool restoreGraphicsWorld = false;  // the Draw pair gives the movie its own world back
    Rect box = {0, 0, 0, 0};
};

// A coordinate plus an extent, kept to its low 16 bits as QuickDraw coordinates are.
int16_t Coordinate(int32_t origin, int32_t extent) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(extent)));
}

Rect TargetBox(int32_t left, int32_t top, int32_t width, int32_t height) {
    Rect box;
    box.top = Coordinate(top, 0);
    box.left = Coordinate(left, 0);
    box.bottom = Coordinate(top, height);
    box.right = Coordinate(left, width);
    return box;
}

// Draws the movie into the graphics world at `gworldHandle`, in the plan's order: box, world,
// update, service, then the box and the world back. The current port is saved first and set back
// last, whichever way the call ends after reading it.
int32_t DrawIntoGWorld(HostObject object, int32_t gworldHandle, const DrawingPlan& plan) {
    if (AvailabilityGuardRaised()) {
        return EarlyResult<int32_t>(EarlyGroup::GraphicsWorlds, FrameStop::Guard);
    }
    if (gworldHandle == 0) {
        return -1;
    }
    GrafPtr savedPort = nullptr;
    GetPort(&savedPort);
    int32_t result = EarlyResult<int32_t>(EarlyGroup::GraphicsWorlds, FrameStop::NoMovie);
    if (const Movie movie = MovieFromObject(object)) {
        Rect savedBox = {0, 0, 0, 0};
        if (plan.placeInRect) {
            GetMovieBox(movie, &savedBox);
            SetMovieBox(movie, &plan.box);
        }
        CGrafPtr savedWorld = nullptr;
        GDHandle savedDevice = nullptr;
        if (plan.restoreGraphicsWorld) {
            GetMovieGWorld(movie, &savedWorld, &savedDevice);
        }
        auto* world =
            reinterpret_cast<CGrafPtr>(static_cast<uintptr_t>(static_cast<uint32_t>(gworldHandle)));
        SetMovieGWorld(movie, world, nullptr);
        result = UpdateMovie(movie);
        MoviesTask(movie, 0);
        if (plan.placeInRect) {
            SetMovieBox(movie, &savedBox);
        }
        if (plan.restoreGraphicsWorld) {
            SetMovieGWorld(movie, savedWorld, savedDevice);
        }
    }
    MacSetPort(savedPort);
    return result;
}

DrawingPlan WholeMovie(bool restoreGraphicsWorld) {
    DrawingPlan plan;
    plan.restoreGraphicsWorld = restoreGraphicsWorld;
    return plan;
}

DrawingPlan IntoRect(bool restoreGraphicsWorld, int32_t left, int32_t top, int32_t width,
                     int32_t height) {
    DrawingPlan plan;
    plan.restoreGraphicsWorld = restoreGraphicsWorld;
    plan.placeInRect = true;
    plan.box = TargetBox(left, top, width, height);
    return plan;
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
    return DrawIntoGWorld(object, gworldHandle, WholeMovie(true));
}

int32_t DrawMovieGWorldIntoRectZYX(HostObject object, int32_t gworldHandle, int32_t left,
                                   int32_t top, int32_t width, int32_t height) {
    return DrawIntoGWorld(object, gworldHandle, IntoRect(true, left, top, width, height));
}

// The movie stays in the given graphics world, which the caller keeps alive while it draws there.
int32_t ShowMovieGWorldZYX(HostObject object, int32_t gworldHandle) {
    return DrawIntoGWorld(object, gworldHandle, WholeMovie(false));
}

// The box goes back to the saved one although the movie stays in the given world.
int32_t ShowMovieGWorldIntoRectZYX(HostObject object, int32_t gworldHandle, int32_t left,
                                   int32_t top, int32_t width, int32_t height) {
    return DrawIntoGWorld(object, gworldHandle, IntoRect(false, left, top, width, height));
}

}  // namespace zyx
