// QuickDraw's offscreen graphics worlds and the current graphics world.
#include <new>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/quickdraw/screen_windows.h"

using engine::GWorldHolder;
using engine::RoutineCall;

namespace {

[[nodiscard]] OSErr CheckGWorldShape(int16_t depth, const Rect* bounds) {
    if (bounds == nullptr) {
        return paramErr;
    }
    const int width = bounds->right - bounds->left;
    const int height = bounds->bottom - bounds->top;
    if (!engine::FitsAGWorld(width, height)) {
        return paramErr;
    }
    // Depth 0 means the deepest device under the rectangle: every device here is 32 bits deep.
    if (depth != 0 && depth != engine::kGWorldDepth) {
        return cDepthErr;
    }
    return noErr;
}

// A routine's graphics-world argument: the live world, or null once the call has failed.
GWorldHolder* GWorldArgument(RoutineCall& call, const void* port) {
    if (call.Failed()) {
        return nullptr;
    }
    GWorldHolder* world = engine::FindLiveGWorld(port);
    if (world == nullptr) {
        call.Fail(paramErr);
    }
    return world;
}

GWorldHolder* PixelMapArgument(RoutineCall& call, const void* pixelMap) {
    if (call.Failed()) {
        return nullptr;
    }
    GWorldHolder* world = engine::FindGWorldOfPixelMap(pixelMap);
    if (world == nullptr) {
        call.Fail(paramErr);
    }
    return world;
}

}  // namespace

extern "C" OSErr NewGWorld(GWorldPtr* offscreenGWorld, int16_t pixelDepth, const Rect* boundsRect,
                           CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags) {
    RoutineCall call("NewGWorld", offscreenGWorld, pixelDepth, boundsRect, cTable, aGDevice, flags);
    if (call.Failed()) {
        return call.Result();
    }
    if (offscreenGWorld == nullptr) {
        return call.Finish(paramErr);
    }
    *offscreenGWorld = nullptr;
    if (const OSErr shape = CheckGWorldShape(pixelDepth, boundsRect); shape != noErr) {
        return call.Finish(shape);
    }
    try {
        auto world = std::make_unique<GWorldHolder>(*boundsRect);
        *offscreenGWorld = engine::RegisterPort(std::move(world));
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    return call.Finish(noErr);
}

extern "C" void DisposeGWorld(GWorldPtr offscreenGWorld) {
    RoutineCall call("DisposeGWorld", offscreenGWorld);
    if (GWorldArgument(call, offscreenGWorld) == nullptr) {
        return;
    }
    if (engine::CurrentPort() == offscreenGWorld) {
        engine::SetCurrentDevice(nullptr);
    }
    (void)engine::UnregisterPort(offscreenGWorld);
}

extern "C" void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
    RoutineCall call("GetGWorld", port, gdh);
    if (port != nullptr) {
        *port = call.Failed() ? nullptr : engine::CurrentPort();
    }
    if (gdh != nullptr) {
        *gdh = call.Failed() ? nullptr : engine::CurrentDevice();
    }
}

// A graphics world brings its own device, whatever `gdh` says; another port draws on `gdh`, or
// on the main screen when that is null.
extern "C" void SetGWorld(CGrafPtr port, GDHandle gdh) {
    RoutineCall call("SetGWorld", port, gdh);
    if (call.Failed()) {
        return;
    }
    GDHandle device = gdh;
    if (GWorldHolder* world = engine::FindLiveGWorld(port)) {
        device = world->Device();
    } else if (gdh != nullptr && engine::FindLiveDevice(gdh) == nullptr) {
        call.Fail(paramErr);
        return;
    }
    if (!engine::SetCurrentPort(port)) {
        call.Fail(paramErr);
        return;
    }
    engine::SetCurrentDevice(device);
}

// A window's device is the screen it is on, while that screen is there.
extern "C" GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld) {
    RoutineCall call("GetGWorldDevice", offscreenGWorld);
    if (engine::WindowHolder* window =
            call.Failed() ? nullptr : engine::FindLiveWindow(offscreenGWorld)) {
        GDHandle screen = window->Screen();
        return engine::FindLiveDevice(screen) != nullptr ? screen : nullptr;
    }
    GWorldHolder* world = GWorldArgument(call, offscreenGWorld);
    return world != nullptr ? world->Device() : nullptr;
}

extern "C" PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
    RoutineCall call("GetGWorldPixMap", offscreenGWorld);
    GWorldHolder* world = GWorldArgument(call, offscreenGWorld);
    return world != nullptr ? world->PixelMap() : nullptr;
}

extern "C" Ptr GetPixBaseAddr(PixMapHandle pixMap) {
    RoutineCall call("GetPixBaseAddr", pixMap);
    GWorldHolder* world = PixelMapArgument(call, pixMap);
    return world != nullptr ? (*world->PixelMap())->baseAddr : nullptr;
}

extern "C" int32_t GetPixRowBytes(PixMapHandle pixMap) {
    RoutineCall call("GetPixRowBytes", pixMap);
    GWorldHolder* world = PixelMapArgument(call, pixMap);
    return world != nullptr ? world->RowBytes() : 0;
}

// The pixels never move or get purged, so locking always succeeds and changes nothing.
extern "C" Boolean LockPixels(PixMapHandle pixMap) {
    RoutineCall call("LockPixels", pixMap);
    return PixelMapArgument(call, pixMap) != nullptr ? 1 : 0;
}

extern "C" void UnlockPixels(PixMapHandle pixMap) {
    RoutineCall call("UnlockPixels", pixMap);
    (void)PixelMapArgument(call, pixMap);
}
