#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "engine_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/quickdraw/devices.h"
#include "platform/engine/quickdraw/ports.h"
#include "platform/engine/quickdraw/screen_windows.h"
#include "platform/win32/win32.h"
#include "tests/engine/colour_frames.h"

#if !defined(_WIN32)
#include "platform/win32/win32_control.h"
#endif

namespace {

constexpr int16_t kMainScreenAttribute = 11;
constexpr int16_t kScreenDeviceAttribute = 13;
constexpr int16_t kScreenActiveAttribute = 15;
constexpr int32_t kAllowEvents = 2;
constexpr int32_t kPreflightSize = 8;

const std::vector<engine_control::ScreenConfig> kThreeScreens = {
    {{0, -1280, 1024, 0}, false, true},  // left of the main screen
    {{0, 0, 768, 1024}, true, true},
    {{0, 1024, 600, 1824}, false, false},
};

class FullScreen : public ::testing::Test {
  protected:
    void SetUp() override { engine_control::ResetScreens(); }
    void TearDown() override {
        for (Ptr state : began_) {
            (void)EndFullScreen(state, 0);
        }
        engine_control::ResetScreens();
        engine_control::Reset();
    }

    // Begins full-screen mode on `device` and remembers to end it.
    WindowRef Begin(GDHandle device, int32_t flags = kAllowEvents,
                    const RGBColor* erase = nullptr) {
        Ptr state = nullptr;
        WindowRef window = nullptr;
        RGBColor colour = erase != nullptr ? *erase : RGBColor{0, 0, 0};
        const OSErr err = BeginFullScreen(&state, device, nullptr, nullptr, &window,
                                          erase != nullptr ? &colour : nullptr, flags);
        EXPECT_EQ(err, noErr);
        if (state != nullptr) {
            began_.push_back(state);
        }
        lastState_ = state;
        return window;
    }

    OSErr End() {
        const OSErr err = EndFullScreen(lastState_, 0);
        began_.pop_back();
        return err;
    }

    Ptr lastState_ = nullptr;

  private:
    std::vector<Ptr> began_;
};

std::vector<GDHandle> DeviceList() {
    std::vector<GDHandle> devices;
    for (GDHandle device = GetDeviceList(); device != nullptr; device = GetNextDevice(device)) {
        devices.push_back(device);
    }
    return devices;
}

TEST_F(FullScreen, ScreensAreListedWithTheirAttributesInTheOrderConfigured) {
    struct Expected {
        bool main;
        bool active;
    };
    const Expected expected[] = {{false, true}, {true, true}, {false, false}};
    engine_control::SetScreens(kThreeScreens);
    const std::vector<GDHandle> devices = DeviceList();
    ASSERT_EQ(devices.size(), 3u);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(TestDeviceAttribute(devices[i], kScreenDeviceAttribute), 1) << i;
        EXPECT_EQ(TestDeviceAttribute(devices[i], kMainScreenAttribute), expected[i].main) << i;
        EXPECT_EQ(TestDeviceAttribute(devices[i], kScreenActiveAttribute), expected[i].active) << i;
        EXPECT_EQ((*devices[i])->gdRect.left, kThreeScreens[i].bounds.left) << i;
    }
    EXPECT_EQ(GetMainDevice(), devices[1]);
}

TEST_F(FullScreen, OneScreenIsMainWhateverTheListMarks) {
    struct Case {
        const char* what;
        std::vector<bool> marked;
        std::size_t main;
    };
    const Case cases[] = {
        {"none marked: the first", {false, false}, 0},
        {"two marked: the first of them", {false, true, true}, 1},
        {"the last", {false, false, true}, 2},
    };
    for (const Case& c : cases) {
        std::vector<engine_control::ScreenConfig> screens;
        for (std::size_t i = 0; i < c.marked.size(); ++i) {
            const int16_t left = static_cast<int16_t>(640 * i);
            screens.push_back(
                {{0, left, 480, static_cast<int16_t>(left + 640)}, c.marked[i], true});
        }
        engine_control::SetScreens(screens);
        const std::vector<GDHandle> devices = DeviceList();
        ASSERT_EQ(devices.size(), c.marked.size()) << c.what;
        EXPECT_EQ(GetMainDevice(), devices[c.main]) << c.what;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(TestDeviceAttribute(devices[i], kMainScreenAttribute), i == c.main ? 1 : 0)
                << c.what << " " << i;
        }
    }
}

TEST_F(FullScreen, ResettingGivesOneMainScreenAndRetiresTheOldDevices) {
    engine_control::SetScreens(kThreeScreens);
    const GDHandle oldFirst = GetDeviceList();
    engine_control::ResetScreens();
    const std::vector<GDHandle> devices = DeviceList();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], GetMainDevice());
    EXPECT_EQ((*devices[0])->gdRect.right, 1024);
    EXPECT_EQ((*devices[0])->gdRect.bottom, 768);
    EXPECT_EQ(GetNextDevice(oldFirst), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

TEST_F(FullScreen, TheWindowIsALivePortOfTheScreensSizeOnThatScreen) {
    engine_control::SetScreens(kThreeScreens);
    const GDHandle left = GetDeviceList();
    const RGBColor grey = {0x8000, 0x8000, 0x8000};
    const WindowRef window = Begin(left, kAllowEvents, &grey);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(engine::IsLivePort(window));
    const Rect expected = {0, 0, 1024, 1280};
    EXPECT_EQ(window->portRect.bottom, expected.bottom);
    EXPECT_EQ(window->portRect.right, expected.right);
    EXPECT_EQ(window->portRect.top, 0);
    EXPECT_EQ(window->portRect.left, 0);
    EXPECT_EQ(window->rgbBkColor.red, 0x8000);
    EXPECT_EQ(GetGWorldDevice(window), left);
    EXPECT_NE(GetPortNativeWindow(window), nullptr);

    EXPECT_EQ(End(), noErr);
    EXPECT_FALSE(engine::IsLivePort(window));
    EXPECT_EQ(GetPortNativeWindow(window), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

TEST_F(FullScreen, ANullDeviceIsTheMainScreenAndSizesComeBackAsTheScreens) {
    engine_control::SetScreens(kThreeScreens);
    Ptr state = nullptr;
    WindowRef window = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    ASSERT_EQ(BeginFullScreen(&state, nullptr, &width, &height, &window, nullptr, 0), noErr);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetGWorldDevice(window), GetMainDevice());
    EXPECT_EQ(window->rgbBkColor.red, 0);  // black without an erase colour
    EXPECT_EQ(EndFullScreen(state, 0), noErr);
}

TEST_F(FullScreen, PreflightOnlyReportsTheSize) {
    Ptr state = nullptr;
    WindowRef window = nullptr;
    int16_t width = 640;
    int16_t height = 480;
    const std::size_t portsBefore = engine::LivePortCount();
    ASSERT_EQ(BeginFullScreen(&state, nullptr, &width, &height, &window, nullptr, kPreflightSize),
              noErr);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(engine::LivePortCount(), portsBefore);
}

TEST_F(FullScreen, RequestsThatCannotBeMetAreRefused) {
    engine_control::SetScreens(kThreeScreens);
    const std::vector<GDHandle> devices = DeviceList();
    int notADevice = 0;
    struct Case {
        const char* what;
        GDHandle device;
    };
    const Case cases[] = {
        {"inactive screen", devices[2]},
        {"not a device", reinterpret_cast<GDHandle>(&notADevice)},
    };
    for (const Case& c : cases) {
        Ptr state = reinterpret_cast<Ptr>(&notADevice);
        WindowRef window = reinterpret_cast<WindowRef>(&notADevice);
        EXPECT_EQ(BeginFullScreen(&state, c.device, nullptr, nullptr, &window, nullptr, 0),
                  paramErr)
            << c.what;
        EXPECT_EQ(state, nullptr) << c.what;
        EXPECT_EQ(window, nullptr) << c.what;
    }
    WindowRef window = nullptr;
    EXPECT_EQ(BeginFullScreen(nullptr, nullptr, nullptr, nullptr, &window, nullptr, 0), paramErr);
}

TEST_F(FullScreen, AScreenAlreadyInFullScreenModeIsRefusedUntilItEnds) {
    ASSERT_NE(Begin(nullptr), nullptr);
    Ptr state = nullptr;
    WindowRef window = nullptr;
    EXPECT_EQ(BeginFullScreen(&state, nullptr, nullptr, nullptr, &window, nullptr, 0), paramErr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(End(), noErr);
    EXPECT_NE(Begin(nullptr), nullptr);
}

TEST_F(FullScreen, EndingAnUnknownOrEndedStateIsRefused) {
    int notAState = 0;
    EXPECT_EQ(EndFullScreen(nullptr, 0), paramErr);
    EXPECT_EQ(EndFullScreen(reinterpret_cast<Ptr>(&notAState), 0), paramErr);
    ASSERT_NE(Begin(nullptr), nullptr);
    const Ptr state = lastState_;
    EXPECT_EQ(engine_control::FullScreenStates(), std::vector<Ptr>{state});
    EXPECT_EQ(End(), noErr);
    EXPECT_TRUE(engine_control::FullScreenStates().empty());
    EXPECT_EQ(EndFullScreen(state, 0), paramErr);
}

TEST_F(FullScreen, AFailingBeginChangesNothing) {
    const std::size_t portsBefore = engine::LivePortCount();
    engine_control::FailNextCall("BeginFullScreen", -108);
    Ptr state = nullptr;
    WindowRef window = nullptr;
    EXPECT_EQ(BeginFullScreen(&state, nullptr, nullptr, nullptr, &window, nullptr, 0), -108);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(engine::LivePortCount(), portsBefore);
}

TEST_F(FullScreen, PortAssociationsAreCountedAndUnknownWindowsRefused) {
    const WindowRef window = Begin(nullptr);
    ASSERT_NE(window, nullptr);
    void* native = GetPortNativeWindow(window);
    EXPECT_EQ(CreatePortAssociation(native, nullptr, 0), window);
    EXPECT_EQ(GetMoviesError(), noErr);
    DestroyPortAssociation(window);
    EXPECT_EQ(GetMoviesError(), noErr);
    DestroyPortAssociation(window);  // nothing left to remove
    EXPECT_EQ(GetMoviesError(), paramErr);

    int notAWindow = 0;
    EXPECT_EQ(CreatePortAssociation(&notAWindow, nullptr, 0), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
    DestroyPortAssociation(reinterpret_cast<CGrafPtr>(&notAWindow));
    EXPECT_EQ(GetMoviesError(), paramErr);
    QTMLSetWindowWndProc(reinterpret_cast<WindowRef>(&notAWindow), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);

    EXPECT_EQ(End(), noErr);
    DestroyPortAssociation(window);  // the window is gone
    EXPECT_EQ(GetMoviesError(), paramErr);
    EXPECT_EQ(CreatePortAssociation(native, nullptr, 0), nullptr);
}

TEST_F(FullScreen, AMovieDrawingIntoTheWindowIsOnItsScreenAndLosesItWhenTheWindowGoes) {
    engine_control::SetScreens(kThreeScreens);
    const WindowRef window = Begin(GetDeviceList());
    ASSERT_NE(window, nullptr);
    engine_test::OwnedMovie movie(frames_test::MakeFramesMovie(3));
    SetMovieGWorld(movie.get(), window, nullptr);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetMovieGWorld(movie.get(), &port, &device);
    EXPECT_EQ(port, window);
    EXPECT_EQ(device, GetDeviceList());
    // The frame lands in the window's pixels, in the movie's box; the rest keeps the background.
    SetMovieTimeValue(movie.get(), 150);
    MoviesTask(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), noErr);
    const engine::WindowHolder* pixels = engine::FindLiveWindow(window);
    ASSERT_NE(pixels, nullptr);
    const frames_test::Quarters shown = frames_test::FrameColours(1);
    EXPECT_EQ(pixels->PixelAt(1, 1), 0xFF000000 | shown.topLeft);
    EXPECT_EQ(pixels->PixelAt(6, 4), 0xFF000000 | shown.bottomRight);
    EXPECT_EQ(pixels->PixelAt(40, 30), 0xFF000000u) << "black around the movie";
    EXPECT_EQ(End(), noErr);
    GetMovieGWorld(movie.get(), &port, &device);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(device, nullptr);
}

// A window procedure of the test's own, stdcall as Windows calls it.
struct Received {
    int count = 0;
    MSG last{};
    EventRecord event{};
};
Received theReceived;

LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG translated = {window, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
    const DWORD position = GetMessagePos();
    translated.pt = {static_cast<int16_t>(position & 0xFFFF), static_cast<int16_t>(position >> 16)};
    ++theReceived.count;
    theReceived.last = translated;
    (void)NativeEventToMacEvent(&translated, &theReceived.event);
    return static_cast<LRESULT>(message) + 1;
}
static_assert(std::is_same_v<decltype(&RecordingProcedure), WNDPROC>, "a window procedure");

TEST_F(FullScreen, MessagesReachTheWindowProcedureWithTheirTimeAndCursor) {
    engine_control::SetScreens(kThreeScreens);
    const WindowRef window = Begin(GetDeviceList());
    ASSERT_NE(window, nullptr);
    void* native = GetPortNativeWindow(window);
#if !defined(_WIN32)
    // Before a procedure is installed the default one answers.
    EXPECT_EQ(engine_control::DeliverMessage(native, 0x0201, 0, 0, 1, {0, 0}),
              win32_control::DefaultProcessingResult(static_cast<HWND>(native), 0x0201, 0, 0));
#endif
    QTMLSetWindowWndProc(window, reinterpret_cast<void*>(&RecordingProcedure));
    theReceived = {};
    for (UINT i = 0; i < 5000; ++i) {
        const LRESULT result = engine_control::DeliverMessage(
            native, 0x0200 + (i % 3), i, -1, 1000 + i, {-static_cast<LONG>(i % 1280), 7});
        ASSERT_EQ(result, static_cast<LRESULT>(0x0200 + (i % 3)) + 1) << i;
    }
    EXPECT_EQ(theReceived.count, 5000);
    EXPECT_EQ(theReceived.last.hwnd, native);
    EXPECT_EQ(theReceived.last.time, 1000u + 4999u);

    ASSERT_EQ(engine_control::DeliverMessage(native, 0x0201, 0, 0, 2000, {-10, 300}), 0x0202);
    EXPECT_EQ(theReceived.event.what, 1);  // mouseDown
    EXPECT_EQ(theReceived.event.where.h, -10);
    EXPECT_EQ(theReceived.event.where.v, 300);
    EXPECT_EQ(uint32_t{theReceived.event.when}, 120u);  // 2000 ms in ticks (packed: read by value)

    int notAWindow = 0;
    EXPECT_EQ(engine_control::DeliverMessage(&notAWindow, 0x0201, 0, 0, 1, {0, 0}), 0);
    EXPECT_EQ(End(), noErr);
    const int before = theReceived.count;
    EXPECT_EQ(engine_control::DeliverMessage(native, 0x0201, 0, 0, 1, {0, 0}), 0);
    EXPECT_EQ(theReceived.count, before);
}

TEST_F(FullScreen, NativeEventsBecomeMacEventsOfTheirKind) {
    struct Case {
        UINT message;
        uint16_t what;
    };
    const Case cases[] = {{0x0201, 1}, {0x0202, 2}, {0x0100, 3}, {0x0101, 4}, {0x0200, 0}};
    for (const Case& c : cases) {
        MSG message = {nullptr, c.message, 65, 0, 1000, {-10, -20}};
        EventRecord event{};
        EXPECT_EQ(NativeEventToMacEvent(&message, &event), c.what != 0 ? 1 : 0) << c.message;
        EXPECT_EQ(event.what, c.what) << c.message;
        EXPECT_EQ(event.where.h, -10);
        EXPECT_EQ(event.where.v, -20);
        EXPECT_EQ(uint32_t{event.when}, 60u);
        EXPECT_EQ(uint32_t{event.message}, c.what == 3 || c.what == 4 ? 65u : 0u) << c.message;
    }
    EventRecord event{};
    EXPECT_EQ(NativeEventToMacEvent(nullptr, &event), 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

TEST_F(FullScreen, NativeEventsAreTracedWithTheMessageTheyCarry) {
    MSG message = {nullptr, 0x0201, 1, 2, 3, {-10, 40}};
    EventRecord event{};
    engine_control::StartTrace();
    (void)NativeEventToMacEvent(&message, &event);
    const auto calls = engine_control::TraceOf("NativeEventToMacEvent");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments.size(), 3u);
    EXPECT_EQ(calls[0].arguments[2], "hwnd null message 513 wParam 1 lParam 2 time 3 pt -10,40");
}

TEST_F(FullScreen, PlayerEventsNeedAController) {
    EventRecord event{};
    EXPECT_EQ(MCIsPlayerEvent(nullptr, &event), 0);
    EXPECT_EQ(GetMoviesError(), noErr);
    int notAController = 0;
    EXPECT_EQ(MCIsPlayerEvent(reinterpret_cast<MovieController>(&notAController), &event), 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

}  // namespace
