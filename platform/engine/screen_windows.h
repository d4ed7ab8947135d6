// Windows the engine makes on screens (the full-screen windows): a port record that is the
// WindowRef, a native window handle of its own, and the window procedure its messages go to.
#pragma once

#include <memory>

#include "platform/engine/ports.h"
#include "platform/win32/win32.h"

namespace engine {

class WindowHolder : public PortHolder {
  public:
    // A window covering `screen`, whose port rectangle is the screen's size; its background is
    // `background`. Throws std::bad_alloc when it cannot be had.
    WindowHolder(GDHandle screen, const Rect& screenBounds, const RGBColor& background);
    ~WindowHolder() override;

    [[nodiscard]] GDHandle Screen() const { return screen_; }
    // The native handle is the address of a byte the window owns, so no two windows share one.
    [[nodiscard]] HWND NativeHandle() { return reinterpret_cast<HWND>(&nativeHandle_); }
    [[nodiscard]] WNDPROC Procedure() const { return procedure_; }
    void SetProcedure(WNDPROC procedure) { procedure_ = procedure; }

    void Associate() { ++associations_; }
    // False, changing nothing, when the window has no association left to remove.
    [[nodiscard]] bool Dissociate();

  private:
    GDHandle screen_;
    unsigned char nativeHandle_ = 0;
    WNDPROC procedure_ = nullptr;
    int associations_ = 0;
};

// The live window whose port is at that address, or null.
[[nodiscard]] WindowHolder* FindLiveWindow(const void* port);
// The live window with that native handle, or null.
[[nodiscard]] WindowHolder* FindWindowOfNativeHandle(const void* nativeWindow);

}  // namespace engine
