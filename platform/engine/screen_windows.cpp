#include "platform/engine/screen_windows.h"

#include <unordered_map>

#include "platform/engine/devices.h"

namespace engine {
namespace {

// Native handle to port, for the windows that exist.
std::unordered_map<const void*, CGrafPtr>& TheNativeHandles() {
    static auto* handles = new std::unordered_map<const void*, CGrafPtr>;
    return *handles;
}

Rect SizeOf(const Rect& bounds) {
    return {0, 0, static_cast<int16_t>(bounds.bottom - bounds.top),
            static_cast<int16_t>(bounds.right - bounds.left)};
}

}  // namespace

WindowHolder::WindowHolder(GDHandle screen, const Rect& screenBounds, const RGBColor& background)
    : PortHolder(SizeOf(screenBounds)), screen_(screen) {
    Port()->rgbBkColor = background;
    TheNativeHandles().emplace(NativeHandle(), Port());
}

WindowHolder::~WindowHolder() {
    TheNativeHandles().erase(NativeHandle());
}

bool WindowHolder::Dissociate() {
    if (associations_ == 0) {
        return false;
    }
    --associations_;
    return true;
}

WindowHolder* FindLiveWindow(const void* port) {
    return dynamic_cast<WindowHolder*>(FindLivePort(port));
}

WindowHolder* FindWindowOfNativeHandle(const void* nativeWindow) {
    const auto& handles = TheNativeHandles();
    const auto found = handles.find(nativeWindow);
    return found == handles.end() ? nullptr : FindLiveWindow(found->second);
}

}  // namespace engine
