// Windows the engine makes on screens (the full-screen windows): a port record that is the
// WindowRef, a native window handle of its own, the window procedure its messages go to, and the
// pixels the movies drawing into it show. On Windows the native window is a real one on the
// screen's rectangle, its procedure is the window's own GWLP_WNDPROC, and its pixels are shown in
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/base/vector_aligned.h"
#include "platform/engine/quickdraw/ports.h"
#include "platform/win32/win32.h"

namespace engine {

class WindowHolder : public PortHolder {
  public:
    // A window covering `screen`, whose port rectangle is the screen's size; its background is
    // `background`. Throws std::bad_alloc when it cannot be had.
    WindowHolder(GDHandle screen, const Rect& screenBounds, const RGBColor& background);
    ~WindowHolder() override;

    [[nodiscard]] GDHandle Screen() const { return screen_; }
#if defined(_WIN32)
    [[nodiscard]] HWND NativeHandle() {
        return nativeWindow_;
    }
    [[nodiscard]] WNDPROC Procedure() const;
    // Null puts back default processing: a real window cannot be without a procedure.
    void SetProcedure(WNDPROC procedure);
#else
    // The native handle is the address of a byte the window owns, so no two windows share one.
    [[nodiscard]] HWND NativeHandle() {
        return reinterpret_cast<HWND>(&nativeHandle_);
    }
    [[nodiscard]] WNDPROC Procedure() const {
        return procedure_;
    }
    void SetProcedure(WNDPROC procedure) {
        procedure_ = procedure;
    }
#endif

    // The window's pixels, as a graphics world's: 4 bytes each in memory order A, R, G, B, rows
    // top first, the port rectangle's size.
    [[nodiscard]] unsigned char* Pixels() {
        return pixels_.data();
    }
    [[nodiscard]] int32_t RowBytes() const {
        return width_ * 4;
    }
    [[nodiscard]] int Width() const {
        return width_;
    }
    [[nodiscard]] int Height() const {
        return height_;
    }
    // The pixel at (x, y) from the top left, as 0xAARRGGBB.
    [[nodiscard]] uint32_t PixelAt(int x, int y) const;
    // Puts the pixels on the screen, in the native window; elsewhere there is no screen to show
    // them on.
    void Present();

    void Associate() {
        ++associations_;
    }
    // False, changing nothing, when the window has no association left to remove.
    [[nodiscard]] bool Dissociate();

  private:
    GDHandle screen_;
    int width_;
    int height_;
    VectorAligned<unsigned char> pixels_;
#if defined(_WIN32)
    HWND nativeWindow_ = nullptr;
    std::vector<unsigned char> shown_;  // the pixels in the order of a 32-bit DIB: B, G, R, X
#else
    unsigned char nativeHandle_ = 0;
    WNDPROC procedure_ = nullptr;
#endif
    int associations_ = 0;
};

// The live window whose port is at that address, or null.
[[nodiscard]] WindowHolder* FindLiveWindow(const void* port);
// The live window with that native handle, or null.
[[nodiscard]] WindowHolder* FindWindowOfNativeHandle(const void* nativeWindow);

}  // namespace engine
