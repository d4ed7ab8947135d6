#include "platform/engine/quickdraw/screen_windows.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "platform/engine/quickdraw/devices.h"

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

// A window starts out in its background colour, opaque.
engine::VectorAligned<unsigned char> BackgroundPixels(int width, int height,
                                                      const RGBColor& background) {
    engine::VectorAligned<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    const unsigned char argb[4] = {0xFF, static_cast<unsigned char>(background.red >> 8),
                                   static_cast<unsigned char>(background.green >> 8),
                                   static_cast<unsigned char>(background.blue >> 8)};
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
        std::copy(argb, argb + 4, pixels.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return pixels;
}

#if defined(_WIN32)
constexpr wchar_t kWindowClassName[] = L"QTEngineFullScreenWindow";

// The class is registered once per process, in the engine's own module.
HINSTANCE EngineModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&EngineModule), &module);
    return module;
}

bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = EngineModule();
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kWindowClassName;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

HWND CreateScreenWindow(const Rect& bounds) {
    if (!RegisterWindowClass()) {
        return nullptr;
    }
    return CreateWindowExW(WS_EX_TOPMOST, kWindowClassName, L"", WS_POPUP | WS_VISIBLE, bounds.left,
                           bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                           nullptr, nullptr, EngineModule(), nullptr);
}
#endif

}  // namespace

#if defined(_WIN32)

WindowHolder::WindowHolder(GDHandle screen, const Rect& screenBounds, const RGBColor& background)
    : PortHolder(SizeOf(screenBounds)),
      screen_(screen),
      width_(screenBounds.right - screenBounds.left),
      height_(screenBounds.bottom - screenBounds.top),
      pixels_(BackgroundPixels(width_, height_, background)),
      shown_(pixels_.size()) {
    Port()->rgbBkColor = background;
    nativeWindow_ = CreateScreenWindow(screenBounds);
    if (nativeWindow_ == nullptr) {
        throw std::bad_alloc();
    }
    TheNativeHandles().emplace(nativeWindow_, Port());
}

// The window leaves the handle list and gets default processing before it goes, so that the
// messages of its destruction reach no procedure that would look for its port.
WindowHolder::~WindowHolder() {
    TheNativeHandles().erase(nativeWindow_);
    SetProcedure(nullptr);
    DestroyWindow(nativeWindow_);
}

WNDPROC WindowHolder::Procedure() const {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(nativeWindow_, GWLP_WNDPROC));
}

void WindowHolder::SetProcedure(WNDPROC procedure) {
    const WNDPROC installed = procedure != nullptr ? procedure : DefWindowProcW;
    SetWindowLongPtrW(nativeWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(installed));
}

void WindowHolder::Present() {
    for (std::size_t at = 0; at < pixels_.size(); at += 4) {
        shown_[at] = pixels_[at + 3];
        shown_[at + 1] = pixels_[at + 2];
        shown_[at + 2] = pixels_[at + 1];
        shown_[at + 3] = 0;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // rows top first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC context = GetDC(nativeWindow_);
    if (context == nullptr) {
        return;
    }
    SetDIBitsToDevice(context, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0,
                      0, static_cast<UINT>(height_), shown_.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nativeWindow_, context);
}

#else

WindowHolder::WindowHolder(GDHandle screen, const Rect& screenBounds, const RGBColor& background)
    : PortHolder(SizeOf(screenBounds)),
      screen_(screen),
      width_(screenBounds.right - screenBounds.left),
      height_(screenBounds.bottom - screenBounds.top),
      pixels_(BackgroundPixels(width_, height_, background)) {
    Port()->rgbBkColor = background;
    TheNativeHandles().emplace(NativeHandle(), Port());
}

WindowHolder::~WindowHolder() {
    TheNativeHandles().erase(NativeHandle());
}

void WindowHolder::Present() {}

#endif

uint32_t WindowHolder::PixelAt(int x, int y) const {
    const unsigned char* pixel = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    return uint32_t{pixel[0]} << 24 | uint32_t{pixel[1]} << 16 | uint32_t{pixel[2]} << 8 | pixel[3];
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
