// Full-screen playback and QuickTime's Windows routines for the windows it makes: BeginFullScreen,
// EndFullScreen, window procedures, port associations, and native events as Mac events.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/live_registry.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/quickdraw/devices.h"
#include "platform/engine/quickdraw/screen_windows.h"
#if !defined(_WIN32)
#include "platform/win32/win32_control.h"
#endif

using engine::RoutineCall;
using engine::WindowHolder;

namespace engine {
namespace {

constexpr int32_t kFullScreenPreflightSize = 8;
constexpr RGBColor kBlack = {0, 0, 0};

// One screen in full-screen mode; its address is the restore state handed out.
class FullScreenRecord : public RetiredAddresses {
  public:
    explicit FullScreenRecord(GDHandle screen) : screen_(screen) {}
    ~FullScreenRecord() {
        if (window_ != nullptr) {
            (void)UnregisterPort(window_);
        }
    }
    FullScreenRecord(const FullScreenRecord&) = delete;
    FullScreenRecord& operator=(const FullScreenRecord&) = delete;

    [[nodiscard]] GDHandle Screen() const { return screen_; }
    void SetWindow(CGrafPtr window) { window_ = window; }

  private:
    GDHandle screen_;
    CGrafPtr window_ = nullptr;
};

struct FullScreenSet {
    LiveRegistry<FullScreenRecord> records;

    [[nodiscard]] bool IsInFullScreen(GDHandle screen) const {
        bool found = false;
        records.ForEach(
            [&](const FullScreenRecord& record) { found = found || record.Screen() == screen; });
        return found;
    }
};

FullScreenSet& TheFullScreenSet() {
    static auto* set = new FullScreenSet;
    return *set;
}

// The screen a full-screen request names: the main screen for null, else a live active screen.
GDHandle ChosenScreen(RoutineCall& call, GDHandle requested) {
    GDHandle screen = requested != nullptr ? requested : MainScreen();
    DeviceHolder* holder = IsScreen(screen) ? FindLiveDevice(screen) : nullptr;
    if (holder == nullptr || ((holder->Device().gdFlags >> kScreenActive) & 1) == 0) {
        call.Fail(paramErr);
        return nullptr;
    }
    return screen;
}

// The screen keeps its resolution: the sizes asked for come back as the screen's own.
void ReportSize(const Rect& bounds, int16_t* width, int16_t* height) {
    if (width != nullptr) {
        *width = static_cast<int16_t>(bounds.right - bounds.left);
    }
    if (height != nullptr) {
        *height = static_cast<int16_t>(bounds.bottom - bounds.top);
    }
}

WindowHolder* WindowArgument(RoutineCall& call, const void* port) {
    if (call.Failed()) {
        return nullptr;
    }
    WindowHolder* window = FindLiveWindow(port);
    if (window == nullptr) {
        call.Fail(paramErr);
    }
    return window;
}

// Mac event kinds for the window messages that have one.
uint16_t EventKindOf(UINT message) {
    switch (message) {
        case 0x0201:   // WM_LBUTTONDOWN
            return 1;  // mouseDown
        case 0x0202:   // WM_LBUTTONUP
            return 2;  // mouseUp
        case 0x0100:   // WM_KEYDOWN
            return 3;  // keyDown
        case 0x0101:   // WM_KEYUP
            return 4;  // keyUp
        case 0x000F:   // WM_PAINT
            return 6;  // updateEvt
        case 0x0006:   // WM_ACTIVATE
            return 8;  // activateEvt
        default:
            return 0;  // nullEvent
    }
}

// A key event carries its key, a window event its window's port.
uint32_t EventMessageOf(uint16_t kind, const MSG& message) {
    if (kind == 3 || kind == 4) {
        return static_cast<uint32_t>(message.wParam);
    }
    if (kind == 6 || kind == 8) {
        WindowHolder* window = FindWindowOfNativeHandle(message.hwnd);
        return window != nullptr
                   ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window->Port()))
                   : 0;
    }
    return 0;
}

// Windows counts milliseconds, the Mac ticks of a sixtieth of a second.
uint32_t TicksFromMilliseconds(DWORD milliseconds) {
    return static_cast<uint32_t>(uint64_t{milliseconds} * 60 / 1000);
}

#if defined(_WIN32)
// Posts the message and runs this thread's message loop until it has been dispatched; the
// messages queued before it are dispatched on the way. Gives the procedure's result for it.
LRESULT PostAndDispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!PostMessageW(window, message, wParam, lParam)) {
        return 0;
    }
    MSG queued;
    while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE)) {
        const LRESULT result = DispatchMessageW(&queued);
        if (queued.hwnd == window && queued.message == message && queued.wParam == wParam &&
            queued.lParam == lParam) {
            return result;
        }
    }
    return 0;
}
#endif

std::string DescribeMessage(const MSG& message) {
    return "hwnd " + FormatArgument(message.hwnd) + " message " + FormatUnsigned(message.message) +
           " wParam " + FormatUnsigned(message.wParam) + " lParam " + FormatSigned(message.lParam) +
           " time " + FormatUnsigned(message.time) + " pt " + FormatSigned(message.pt.x) + "," +
           FormatSigned(message.pt.y);
}

}  // namespace
}  // namespace engine

extern "C" OSErr BeginFullScreen(Ptr* restoreState, GDHandle whichGD, int16_t* desiredWidth,
                                 int16_t* desiredHeight, WindowRef* newWindow, RGBColor* eraseColor,
                                 int32_t flags) {
    RoutineCall call("BeginFullScreen", restoreState, whichGD, desiredWidth, desiredHeight,
                     newWindow, eraseColor, flags);
    if (call.Failed()) {
        return call.Result();
    }
    if (newWindow != nullptr) {
        *newWindow = nullptr;
    }
    if (restoreState == nullptr) {
        return call.Finish(paramErr);
    }
    *restoreState = nullptr;
    GDHandle screen = engine::ChosenScreen(call, whichGD);
    if (screen == nullptr) {
        return call.Result();
    }
    const Rect bounds = (*screen)->gdRect;
    engine::ReportSize(bounds, desiredWidth, desiredHeight);
    if (flags & engine::kFullScreenPreflightSize) {
        return call.Finish(noErr);
    }
    engine::FullScreenSet& set = engine::TheFullScreenSet();
    // One full-screen playback per screen: a second would take the screen from the first.
    if (set.IsInFullScreen(screen)) {
        return call.Finish(paramErr);
    }
    try {
        auto record = std::make_unique<engine::FullScreenRecord>(screen);
        CGrafPtr window = nullptr;
        if (newWindow != nullptr) {
            window = engine::RegisterPort(std::make_unique<WindowHolder>(
                screen, bounds, eraseColor != nullptr ? *eraseColor : engine::kBlack));
            record->SetWindow(window);
        }
        Ptr state = reinterpret_cast<Ptr>(record.get());
        set.records.Adopt(state, std::move(record));
        *restoreState = state;
        if (newWindow != nullptr) {
            *newWindow = window;
        }
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    return call.Finish(noErr);
}

extern "C" OSErr EndFullScreen(Ptr fullState, int32_t flags) {
    RoutineCall call("EndFullScreen", fullState, flags);
    if (call.Failed()) {
        return call.Result();
    }
    // The record's window goes with it; a movie still drawing there finds its port gone.
    if (engine::TheFullScreenSet().records.Release(fullState) == nullptr) {
        return call.Finish(paramErr);
    }
    return call.Finish(noErr);
}

extern "C" void QTMLSetWindowWndProc(WindowRef theWindow, void* windowProc) {
    RoutineCall call("QTMLSetWindowWndProc", theWindow, windowProc);
    if (WindowHolder* window = engine::WindowArgument(call, theWindow)) {
        window->SetProcedure(reinterpret_cast<WNDPROC>(windowProc));
    }
}

extern "C" void* GetPortNativeWindow(GrafPtr port) {
    RoutineCall call("GetPortNativeWindow", port);
    WindowHolder* window = engine::WindowArgument(call, port);
    return window != nullptr ? window->NativeHandle() : nullptr;
}

// The engine's windows come with their port, so an association gives that port.
extern "C" GrafPtr CreatePortAssociation(void* theWnd, Ptr storage, int32_t flags) {
    RoutineCall call("CreatePortAssociation", theWnd, storage, flags);
    if (call.Failed()) {
        return nullptr;
    }
    WindowHolder* window = engine::FindWindowOfNativeHandle(theWnd);
    if (window == nullptr) {
        call.Fail(paramErr);
        return nullptr;
    }
    window->Associate();
    return window->Port();
}

extern "C" void DestroyPortAssociation(CGrafPtr port) {
    RoutineCall call("DestroyPortAssociation", port);
    WindowHolder* window = engine::WindowArgument(call, port);
    if (window != nullptr && !window->Dissociate()) {
        call.Fail(paramErr);
    }
}

extern "C" int32_t NativeEventToMacEvent(void* nativeEvent, EventRecord* macEvent) {
    MSG message{};
    if (nativeEvent != nullptr) {
        message = *static_cast<const MSG*>(nativeEvent);
    }
    const std::string described = nativeEvent != nullptr ? engine::DescribeMessage(message) : "";
    RoutineCall call("NativeEventToMacEvent", nativeEvent, macEvent,
                     engine::TracedText{nativeEvent != nullptr ? described.c_str() : nullptr});
    if (call.Failed()) {
        return 0;
    }
    if (nativeEvent == nullptr || macEvent == nullptr) {
        call.Fail(paramErr);
        return 0;
    }
    const uint16_t kind = engine::EventKindOf(message.message);
    macEvent->what = kind;
    macEvent->message = engine::EventMessageOf(kind, message);
    macEvent->when = engine::TicksFromMilliseconds(message.time);
    macEvent->where = {static_cast<int16_t>(message.pt.y), static_cast<int16_t>(message.pt.x)};
    macEvent->modifiers = 0;
    return kind != 0 ? 1 : 0;
}

// No controllers are made here, so no event is ever one of a controller's.
extern "C" ComponentResult MCIsPlayerEvent(MovieController controller, const EventRecord* event) {
    RoutineCall call("MCIsPlayerEvent", controller, event);
    if (!call.Failed() && controller != nullptr) {
        call.Fail(paramErr);
    }
    return 0;
}

namespace engine_control {

std::vector<Ptr> FullScreenStates() {
    std::vector<Ptr> states;
    engine::TheFullScreenSet().records.ForEach([&](engine::FullScreenRecord& record) {
        states.push_back(reinterpret_cast<Ptr>(&record));
    });
    return states;
}

LRESULT DeliverMessage(void* nativeWindow, UINT message, WPARAM wParam, LPARAM lParam, DWORD time,
                       POINT cursor) {
    WindowHolder* window = engine::FindWindowOfNativeHandle(nativeWindow);
    if (window == nullptr) {
        return 0;
    }
#if defined(_WIN32)
    // Windows stamps a posted message with its own time and cursor position.
    (void)time;
    (void)cursor;
    return engine::PostAndDispatch(window->NativeHandle(), message, wParam, lParam);
#else
    win32_control::SetDeliveredMessage(time, cursor);
    HWND handle = window->NativeHandle();
    const WNDPROC procedure = window->Procedure() != nullptr ? window->Procedure() : DefWindowProcW;
    return procedure(handle, message, wParam, lParam);
#endif
}

}  // namespace engine_control
