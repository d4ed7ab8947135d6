#include "platform/engine/quickdraw/screen_windows.h"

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
    : PortHolder(SizeOf(screenBounds)), screen_(screen) {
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

#else

WindowHolder::WindowHolder(GDHandle screen, const Rect& screenBounds, const RGBColor& background)
    : PortHolder(SizeOf(screenBounds)), screen_(screen) {
    Port()->rgbBkColor = background;
    TheNativeHandles().emplace(NativeHandle(), Port());
}

WindowHolder::~WindowHolder() {
    TheNativeHandles().erase(NativeHandle());
}

#endif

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
