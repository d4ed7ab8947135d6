// Full-screen playback on a chosen screen: the movie moves into a window of QuickTime's that covers
// the screen, and back to its own port and box afterwards.
#include <type_traits>

#include "movie/method_frame.h"
#include "movie/movie_methods.h"
#include "platform/win32/win32.h"

namespace zyx {
namespace {

// QuickDraw's device attribute bits.
constexpr int16_t kMainScreen = 11;
constexpr int16_t kScreenDevice = 13;
constexpr int16_t kScreenActive = 15;

// The one full-screen playback the plugin can have.
struct FullScreenState {
    CGrafPtr savedPort = nullptr;
    Rect savedBox = {0, 0, 0, 0};
    WindowRef window = nullptr;
    Ptr restoreState = nullptr;            // null while no full-screen playback is active
    MovieController controller = nullptr;  // nothing stores one: events reach no controller
    Movie movie = nullptr;  // the movie that began it, compared only, never called with
};

FullScreenState fullScreenState;

// A call that full-screen playback cannot take now: it would strand the active one.
constexpr OSErr kRefused = paramErr;

bool IsActive() {
    return fullScreenState.restoreState != nullptr;
}

bool IsSecondaryActiveScreen(GDHandle device) {
    return TestDeviceAttribute(device, kScreenDevice) &&
           !TestDeviceAttribute(device, kMainScreen) && TestDeviceAttribute(device, kScreenActive);
}

// An OSErr as the host integer, with its sign.
int32_t HostError(OSErr err) {
    return err;
}

// Screens left of or above the main screen have negative coordinates.
POINT CursorFromMessagePos(DWORD position) {
    return {static_cast<int16_t>(position & 0xFFFF), static_cast<int16_t>(position >> 16)};
}

// Moves the movie into the full-screen window, filling its port rectangle.
void MoveMovieIntoWindow(Movie movie, WindowRef window) {
    const Rect windowRect = window->portRect;
    GetMovieBox(movie, &fullScreenState.savedBox);
    GetMovieGWorld(movie, &fullScreenState.savedPort, nullptr);
    SetMovieGWorld(movie, window, GetGWorldDevice(window));
    SetMovieBox(movie, &windowRect);
}

// A begin that succeeded without a window (a size preflight among them) has nothing to play in:
// whatever full-screen mode it left is ended and the movie plays on as it did, so no state is kept.
void UndoWindowlessBegin(Movie movie, Fixed rateBefore, Ptr restoreState) {
    if (restoreState != nullptr) {
        (void)EndFullScreen(restoreState, 0);
    }
    if (rateBefore != 0) {
        SetMovieRate(movie, rateBefore);
    }
}

// The device for a screen index: none below 0, the main screen for 0, and for n the n-th active
// screen that is not the main one, in device-list order (none when there are fewer).
GDHandle ScreenDeviceForIndex(int32_t index) {
    if (index < 0) {
        return nullptr;
    }
    if (index == 0) {
        return GetMainDevice();
    }
    int32_t count = 0;
    for (GDHandle device = GetDeviceList(); device != nullptr; device = GetNextDevice(device)) {
        if (IsSecondaryActiveScreen(device) && ++count == index) {
            return device;
        }
    }
    return nullptr;
}

// The full-screen window's procedure: each message is offered to the controller as a Mac event
// and gets default processing.
LRESULT CALLBACK FullScreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT cursor = CursorFromMessagePos(GetMessagePos());
    MSG nativeEvent = {window, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()),
                       cursor};
    EventRecord macEvent = {};
    (void)NativeEventToMacEvent(&nativeEvent, &macEvent);
    (void)MCIsPlayerEvent(fullScreenState.controller, &macEvent);
    return DefWindowProcW(window, message, wParam, lParam);
}
// Windows calls it as a window procedure: stdcall on 32-bit x86.
static_assert(std::is_same_v<decltype(&FullScreenWindowProc), WNDPROC>, "a window procedure");

}  // namespace

int32_t BeginFullScreenZYX(HostObject object, int32_t flags, HostBoolean play,
                           int32_t screenIndex) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    if (IsActive()) {
        return HostError(kRefused);
    }
    Movie movie = frame.Movie();
    const Fixed rateBefore = GetMovieRate(movie);
    StopMovie(movie);
    GDHandle device = screenIndex < 0 ? nullptr : ScreenDeviceForIndex(screenIndex);
    Ptr restoreState = nullptr;
    WindowRef window = nullptr;
    const OSErr err =
        BeginFullScreen(&restoreState, device, nullptr, nullptr, &window, nullptr, flags);
    if (err != noErr) {
        return HostError(err);
    }
    if (window == nullptr) {
        UndoWindowlessBegin(movie, rateBefore, restoreState);
        return 0;
    }
    fullScreenState.restoreState = restoreState;
    fullScreenState.window = window;
    fullScreenState.movie = movie;
    QTMLSetWindowWndProc(window, reinterpret_cast<void*>(&FullScreenWindowProc));
    (void)CreatePortAssociation(GetPortNativeWindow(window), nullptr, 0);
    MoveMovieIntoWindow(movie, window);
    if (play) {
        StartMovie(movie);
    }
    return 0;
}

// Only the movie that began full-screen playback ends it: any other would leave that movie drawing
// into the window EndFullScreen disposes of.
int32_t EndFullScreenZYX(HostObject object, int32_t) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    Movie movie = frame.Movie();
    if (!IsActive() || movie != fullScreenState.movie) {
        return HostError(kRefused);
    }
    DestroyPortAssociation(fullScreenState.window);
    SetMovieGWorld(movie, fullScreenState.savedPort, nullptr);
    const OSErr err = EndFullScreen(fullScreenState.restoreState, 0);
    SetMovieBox(movie, &fullScreenState.savedBox);
    fullScreenState.restoreState = nullptr;
    fullScreenState.movie = nullptr;
    return HostError(err);
}

}  // namespace zyx
