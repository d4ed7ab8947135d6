// Full-screen playback through the plugin, on screens and windows the engine makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"

#if !defined(_WIN32)
#include "platform/win32/win32_control.h"
#endif

namespace zyx_test {
namespace {

using studio::Value;

constexpr int32_t kRefused = -50;
const Rect kOwnBox = {2, 4, 8, 12};

std::string AddressText(const void* address) {
    if (address == nullptr) {
        return "null";
    }
    std::ostringstream text;
    text << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(address);
    return text.str();
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Two active screens beside the main one (one left of it), and an inactive one first in the list.
const std::vector<engine_control::ScreenConfig> kScreens = {
    {{0, 1024, 600, 1824}, false, false},
    {{0, -1280, 1024, 0}, false, true},
    {{0, 0, 768, 1024}, true, true},
    {{-900, 0, -132, 1024}, false, true},
};

std::vector<GDHandle> Devices() {
    std::vector<GDHandle> devices;
    for (GDHandle device = GetDeviceList(); device != nullptr; device = GetNextDevice(device)) {
        devices.push_back(device);
    }
    return devices;
}

// Time scale 600, ten frames of 60, in a world of its own with a small box.
class FullScreenPlayback : public MovieObjectTest {
  protected:
    void SetUp() override {
        engine_control::ResetScreens();
        engine_control::UseTestClock(true);
        Open(MakeVideoMovie(600, 10, 60));
        const Rect bounds = {0, 0, 20, 20};
        ASSERT_EQ(NewGWorld(&own_, 32, &bounds, nullptr, nullptr, 0), noErr);
        SetMovieGWorld(movie_, own_, nullptr);
        SetMovieBox(movie_, &kOwnBox);
    }
    void TearDown() override {
        engine_control::StopTrace();
        // What a test left in full-screen mode, ended through QuickTime itself.
        for (Ptr state : engine_control::FullScreenStates()) {
            (void)EndFullScreen(state, 0);
        }
        MovieObjectTest::TearDown();
        movie_ = nullptr;
        DisposeGWorld(own_);
        engine_control::ResetScreens();
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }

    // Each call starts a new trace, so that it shows the routines of that call only.
    int32_t Begin(int32_t flags = 2, bool play = true, int32_t screenIndex = -1) {
        engine_control::StartTrace();
        return Call("BeginFullScreenZYX", {Value::Integer(flags), Value::Boolean(play ? 1 : 0),
                                           Value::Integer(screenIndex)})
            .integer;
    }
    int32_t End(int32_t flags = 0) {
        engine_control::StartTrace();
        return Call("EndFullScreenZYX", {Value::Integer(flags)}).integer;
    }
    // A method called on another movie object, with the same ledger check as Call.
    int32_t CallOn(studio::Object* object, const char* name,
                   const std::vector<studio::Argument>& arguments) {
        engine_control::StartTrace();
        const studio::Ledger before = host_->ledger();
        const int32_t result =
            host_->Call(Method(name, arguments.size()), object, arguments).integer;
        EXPECT_EQ(host_->ledger(), before) << name;
        return result;
    }

    CGrafPtr MoviesPort(GDHandle* device = nullptr) const {
        CGrafPtr port = nullptr;
        GDHandle ignored = nullptr;
        GetMovieGWorld(movie_, &port, device != nullptr ? device : &ignored);
        return port;
    }
    Rect Box() const {
        Rect box{};
        GetMovieBox(movie_, &box);
        return box;
    }
    static std::vector<std::string> LastCallOf(const char* routine) {
        const auto calls = engine_control::TraceOf(routine);
        return calls.empty() ? std::vector<std::string>{} : calls.back().arguments;
    }
    static bool WasCalled(const char* routine) { return !engine_control::TraceOf(routine).empty(); }
    static std::size_t PositionOf(const char* routine) {
        const auto trace = engine_control::Trace();
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].routine == routine) {
                return i;
            }
        }
        return trace.size();
    }
    void ExpectBackInOwnWorld() {
        EXPECT_EQ(MoviesPort(), own_);
        EXPECT_TRUE(SameRect(Box(), kOwnBox));
    }

    GWorldPtr own_ = nullptr;
};

TEST_F(FullScreenPlayback, DefaultsPassANullDeviceAndPlayInAWindowFillingTheMainScreen) {
    ASSERT_EQ(Begin(), 0);
    EXPECT_LT(PositionOf("StopMovie"), PositionOf("BeginFullScreen"));
    const std::vector<std::string> begin = LastCallOf("BeginFullScreen");
    ASSERT_EQ(begin.size(), 7u);
    EXPECT_EQ(begin[1], "null");  // device
    EXPECT_EQ(begin[2], "null");  // width
    EXPECT_EQ(begin[3], "null");  // height
    EXPECT_EQ(begin[5], "null");  // erase colour
    EXPECT_EQ(begin[6], "2");

    GDHandle device = nullptr;
    const CGrafPtr window = MoviesPort(&device);
    ASSERT_NE(window, own_);
    EXPECT_NE(GetPortNativeWindow(window), nullptr)
        << "the movie draws into the full-screen window";
    EXPECT_EQ(device, GetMainDevice());
    EXPECT_TRUE(SameRect(Box(), Rect{0, 0, 768, 1024}));
    EXPECT_EQ(LastCallOf("QTMLSetWindowWndProc").at(0), AddressText(window));
    EXPECT_EQ(LastCallOf("CreatePortAssociation").at(0), AddressText(GetPortNativeWindow(window)));
    EXPECT_EQ(GetMovieRate(movie_), 0x10000);

    EXPECT_EQ(End(), 0);
    ExpectBackInOwnWorld();
}

TEST_F(FullScreenPlayback, PlayFalseLeavesThePlayingMovieStoppedInTheWindow) {
    StartMovie(movie_);
    ASSERT_EQ(Begin(2, false), 0);
    EXPECT_EQ(GetMovieRate(movie_), 0);
    EXPECT_FALSE(WasCalled("StartMovie"));
    EXPECT_NE(MoviesPort(), own_);
    EXPECT_EQ(End(), 0);
}

TEST_F(FullScreenPlayback, TheScreenIndexChoosesTheDevice) {
    engine_control::SetScreens(kScreens);
    const std::vector<GDHandle> devices = Devices();
    ASSERT_EQ(devices.size(), 4u);
    struct Case {
        int32_t index;
        GDHandle passed;  // the device BeginFullScreen is given
        GDHandle screen;  // the screen the window covers
        Rect windowRect;
    };
    const Rect mainRect = {0, 0, 768, 1024};
    const Case cases[] = {
        {-1, nullptr, devices[2], mainRect},
        {-7, nullptr, devices[2], mainRect},
        {0, devices[2], devices[2], mainRect},
        {1, devices[1], devices[1], {0, 0, 1024, 1280}},  // the inactive first screen is skipped
        {2, devices[3], devices[3], {0, 0, 768, 1024}},   // the main screen is not counted
        {3, nullptr, devices[2], mainRect},               // past the last
        {1000, nullptr, devices[2], mainRect},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Begin(2, true, c.index), 0) << c.index;
        EXPECT_EQ(LastCallOf("BeginFullScreen").at(1), AddressText(c.passed)) << c.index;
        GDHandle device = nullptr;
        MoviesPort(&device);
        EXPECT_EQ(device, c.screen) << c.index;
        EXPECT_TRUE(SameRect(Box(), c.windowRect)) << c.index;
        EXPECT_EQ(End(), 0) << c.index;
        ExpectBackInOwnWorld();
    }
}

TEST_F(FullScreenPlayback, ScreenAttributesAreTestedInOrderUntilOneRulesTheDeviceOut) {
    engine_control::SetScreens(kScreens);
    const std::vector<GDHandle> d = Devices();
    ASSERT_EQ(Begin(2, true, 2), 0);
    const std::vector<std::pair<GDHandle, const char*>> expected = {
        {d[0], "13"}, {d[0], "11"}, {d[0], "15"},  // inactive
        {d[1], "13"}, {d[1], "11"}, {d[1], "15"},  // the first
        {d[2], "13"}, {d[2], "11"},                // the main screen
        {d[3], "13"}, {d[3], "11"}, {d[3], "15"},  // the second: found
    };
    const auto tests = engine_control::TraceOf("TestDeviceAttribute");
    ASSERT_EQ(tests.size(), expected.size());
    for (std::size_t i = 0; i < tests.size(); ++i) {
        EXPECT_EQ(tests[i].arguments.at(0), AddressText(expected[i].first)) << i;
        EXPECT_EQ(tests[i].arguments.at(1), expected[i].second) << i;
    }
    EXPECT_EQ(End(), 0);
}

TEST_F(FullScreenPlayback, AFailingBeginReturnsItsErrorAndTheMovieStaysStopped) {
    for (const OSErr error : {OSErr{-108}, OSErr{-32768}}) {
        StartMovie(movie_);
        engine_control::FailNextCall("BeginFullScreen", error);
        EXPECT_EQ(Begin(), error);
        EXPECT_EQ(GetMovieRate(movie_), 0);
        EXPECT_FALSE(WasCalled("QTMLSetWindowWndProc"));
        EXPECT_FALSE(WasCalled("SetMovieGWorld"));
        ExpectBackInOwnWorld();
        EXPECT_TRUE(engine_control::FullScreenStates().empty());
        // Nothing began, so there is nothing to end.
        EXPECT_EQ(End(), kRefused);
        EXPECT_FALSE(WasCalled("EndFullScreen"));
    }
}

// A size preflight (8) succeeds without a window: the movie stays where it was, at the rate it
// had, and no full-screen playback is left to end. Every other bit gives a window.
TEST_F(FullScreenPlayback, EveryFlagIsSafeAndAWindowlessBeginLeavesTheMovieAsItWas) {
    constexpr int32_t kPreflightSize = 8;
    std::vector<int32_t> flags = {0, -1};
    for (int bit = 0; bit < 32; ++bit) {
        flags.push_back(static_cast<int32_t>(1u << bit));
    }
    for (const int32_t flag : flags) {
        for (const Fixed rateBefore : {Fixed{0}, Fixed{0x8000}}) {
            SCOPED_TRACE(testing::Message() << "flags " << flag << ", rate " << rateBefore);
            SetMovieRate(movie_, rateBefore);
            ASSERT_EQ(Begin(flag), 0);
            if ((flag & kPreflightSize) != 0) {
                ExpectBackInOwnWorld();
                EXPECT_EQ(GetMovieRate(movie_), rateBefore);
                EXPECT_FALSE(WasCalled("QTMLSetWindowWndProc"));
                EXPECT_TRUE(engine_control::FullScreenStates().empty());
                EXPECT_EQ(End(), kRefused);
                EXPECT_FALSE(WasCalled("EndFullScreen"));
            } else {
                EXPECT_NE(MoviesPort(), own_);
                EXPECT_EQ(GetMovieRate(movie_), 0x10000);
                EXPECT_EQ(End(), 0);
                ExpectBackInOwnWorld();
            }
            StopMovie(movie_);
        }
    }
}

TEST_F(FullScreenPlayback, EndingPutsBackPortAndBoxKeepsThePlayStateAndIgnoresItsFlags) {
    struct Case {
        bool playing;
        int32_t endFlags;
    };
    const Case cases[] = {{true, 0}, {false, 0}, {true, 1}, {false, -1}, {true, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        ASSERT_EQ(Begin(2, c.playing), 0);
        const CGrafPtr window = MoviesPort();
        void* native = GetPortNativeWindow(window);
        engine_control::AdvanceTestClock(100);
        EXPECT_EQ(End(c.endFlags), 0) << c.endFlags;
        EXPECT_EQ(LastCallOf("DestroyPortAssociation").at(0), AddressText(window));
        EXPECT_EQ(LastCallOf("EndFullScreen").at(1), "0");
        EXPECT_EQ(LastCallOf("SetMovieGWorld").at(2), "null") << "the device is not restored";
        ExpectBackInOwnWorld();
        EXPECT_EQ(GetMovieRate(movie_), c.playing ? 0x10000 : 0) << c.playing;
        EXPECT_EQ(GetPortNativeWindow(window), nullptr) << "the window is gone";
        EXPECT_EQ(engine_control::DeliverMessage(native, 0x0201, 0, 0, 1, {0, 0}), 0);
        EXPECT_TRUE(engine_control::FullScreenStates().empty());
        StopMovie(movie_);
    }
}

#if !defined(_WIN32)
// Each message comes back with what default processing gave for it, so a procedure that skipped
// it, or passed it on changed, shows.
TEST_F(FullScreenPlayback, EveryMessageOfTheWindowGetsDefaultProcessing) {
    engine_control::SetScreens(kScreens);
    ASSERT_EQ(Begin(2, true, 1), 0);  // the screen left of the main one
    void* native = GetPortNativeWindow(MoviesPort());
    ASSERT_NE(native, nullptr);
    HWND window = static_cast<HWND>(native);
    engine_control::StopTrace();
    for (UINT i = 0; i < 4000; ++i) {
        const UINT message = 0x0200 + (i % 16);
        const LPARAM lParam = -static_cast<LPARAM>(i);
        ASSERT_EQ(engine_control::DeliverMessage(native, message, i, lParam, i,
                                                 {-static_cast<LONG>(i % 1280), 40}),
                  win32_control::DefaultProcessingResult(window, message, i, lParam))
            << i;
    }
    engine_control::StartTrace();
    EXPECT_EQ(engine_control::DeliverMessage(native, 0x0201, 7, 9, 5000, {-10, -3}),
              win32_control::DefaultProcessingResult(window, 0x0201, 7, 9));
    const std::vector<std::string> translated = LastCallOf("NativeEventToMacEvent");
    ASSERT_EQ(translated.size(), 3u);
    EXPECT_EQ(translated[2],
              "hwnd " + AddressText(native) + " message 513 wParam 7 lParam 9 time 5000 pt -10,-3");
    EXPECT_EQ(LastCallOf("MCIsPlayerEvent").at(0), "null");
    EXPECT_EQ(End(), 0);
}
#endif

TEST_F(FullScreenPlayback, AnObjectWithoutAMovieCannotEndItAndTheMovieStillCan) {
    ASSERT_EQ(Begin(), 0);
    studio::Object* empty = host_->NewMovieObject(nullptr);
    EXPECT_EQ(CallOn(empty, "EndFullScreenZYX", {Value::Integer(0)}), -1);
    EXPECT_TRUE(engine_control::Trace().empty()) << "QuickTime is not called";
    EXPECT_EQ(CallOn(empty, "BeginFullScreenZYX",
                     {Value::Integer(2), Value::Boolean(1), Value::Integer(-1)}),
              -1);
    host_->Release(empty);
    EXPECT_EQ(End(), 0);
    ExpectBackInOwnWorld();
    EXPECT_TRUE(engine_control::FullScreenStates().empty());
}

TEST_F(FullScreenPlayback, ABeginWhileActiveIsRefusedAndTheFirstCanStillBeEnded) {
    ASSERT_EQ(Begin(), 0);
    const CGrafPtr window = MoviesPort();
    const Rect windowBox = Box();
    EXPECT_EQ(Begin(2, false, 0), kRefused);
    EXPECT_TRUE(engine_control::Trace().empty()) << "neither the movie nor QuickTime is touched";
    EXPECT_EQ(MoviesPort(), window);
    EXPECT_TRUE(SameRect(Box(), windowBox));
    EXPECT_EQ(GetMovieRate(movie_), 0x10000);

    Movie other = MakeVideoMovie(600, 10, 60);
    studio::Object* otherObject = host_->NewMovieObject(other);
    EXPECT_EQ(CallOn(otherObject, "BeginFullScreenZYX",
                     {Value::Integer(2), Value::Boolean(1), Value::Integer(-1)}),
              kRefused);
    host_->Release(otherObject);
    DisposeMovie(other);

    EXPECT_EQ(End(), 0);
    ExpectBackInOwnWorld();
    EXPECT_TRUE(engine_control::FullScreenStates().empty());
}

TEST_F(FullScreenPlayback, EndingWhenNothingIsActiveIsRefusedAndTouchesNothing) {
    EXPECT_EQ(End(), kRefused);
    EXPECT_TRUE(engine_control::Trace().empty());
    ASSERT_EQ(Begin(), 0);
    ASSERT_EQ(End(), 0);
    // The ended window is never handed to QuickTime again.
    EXPECT_EQ(End(), kRefused);
    EXPECT_TRUE(engine_control::Trace().empty());
    ExpectBackInOwnWorld();
}

TEST_F(FullScreenPlayback, OnlyTheMovieThatBeganItCanEndIt) {
    Movie other = MakeVideoMovie(600, 10, 60);
    studio::Object* otherObject = host_->NewMovieObject(other);
    ASSERT_EQ(Begin(), 0);
    const CGrafPtr window = MoviesPort();
    EXPECT_EQ(CallOn(otherObject, "EndFullScreenZYX", {Value::Integer(0)}), kRefused);
    EXPECT_TRUE(engine_control::Trace().empty());
    EXPECT_EQ(MoviesPort(), window) << "the first movie keeps its live window";
    EXPECT_NE(GetPortNativeWindow(window), nullptr);
    host_->Release(otherObject);
    DisposeMovie(other);
    EXPECT_EQ(End(), 0);
    ExpectBackInOwnWorld();
}

TEST_F(FullScreenPlayback, AFailingEndStillPutsTheMovieBackAndClearsTheState) {
    ASSERT_EQ(Begin(), 0);
    engine_control::FailNextCall("EndFullScreen", -108);
    EXPECT_EQ(End(), -108);
    ExpectBackInOwnWorld();
    EXPECT_EQ(End(), kRefused);
    // QuickTime's full-screen mode is left on; the fixture ends it.
    EXPECT_EQ(engine_control::FullScreenStates().size(), 1u);
}

}  // namespace
}  // namespace zyx_test
