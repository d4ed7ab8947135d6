// Drawing a movie into offscreen graphics worlds through the plugin: the world holds the frame
// where it was asked for, and the movie's box and graphics world and the current port are as the
// method leaves them on every path.
#include <gtest/gtest.h>

#include <string>

#include "engine/colour_frames.h"
#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"

namespace zyx_test {
namespace {

using frames_test::FrameColours;
using frames_test::Quarters;
using studio::Value;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
const Quarters kUntouched = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

GWorldPtr MakeWhiteWorld(int width, int height) {
    const Rect bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle map = GetGWorldPixMap(world);
    auto* pixels = reinterpret_cast<unsigned char*>(GetPixBaseAddr(map));
    for (int i = 0; i < GetPixRowBytes(map) * height; ++i) {
        pixels[i] = 0xFF;
    }
    return world;
}

uint32_t PixelAt(GWorldPtr world, int x, int y) {
    PixMapHandle map = GetGWorldPixMap(world);
    const auto* pixel = reinterpret_cast<const unsigned char*>(GetPixBaseAddr(map)) +
                        y * GetPixRowBytes(map) + x * 4;
    return uint32_t{pixel[0]} << 24 | uint32_t{pixel[1]} << 16 | uint32_t{pixel[2]} << 8 | pixel[3];
}

// The world shows the frame's quarters in `box` and white everywhere else.
void ExpectFrameIn(GWorldPtr world, const Quarters& colours, const Rect& box) {
    const Rect& bounds = world->portRect;
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    for (int y = 0; y < bounds.bottom; ++y) {
        for (int x = 0; x < bounds.right; ++x) {
            const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            const uint32_t expected =
                inside ? 0xFF000000u | colours.At(x - box.left, y - box.top, width, height)
                       : kOpaqueWhite;
            ASSERT_EQ(PixelAt(world, x, y), expected) << x << "," << y;
        }
    }
}

int32_t HandleOf(GWorldPtr world) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(world));
}

// Three frames of 100 in scale 600, 8x6, at time 100 (the second frame). The movie has a world
// of its own and a box in it, and another world is the current port.
class MovieDrawing : public MovieObjectTest {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        Movie movie = frames_test::MakeFramesMovie(3);
        SetMovieTimeValue(movie, 100);
        Open(movie);
        own_ = MakeWhiteWorld(20, 20);
        target_ = MakeWhiteWorld(40, 30);
        current_ = MakeWhiteWorld(2, 2);
        SetMovieBox(movie_, &ownBox_);
        SetMovieGWorld(movie_, own_, nullptr);
        MacSetPort(current_);
    }
    void TearDown() override {
        MovieObjectTest::TearDown();
        movie_ = nullptr;
        MacSetPort(nullptr);
        for (GWorldPtr world : {own_, target_, current_}) {
            DisposeGWorld(world);
        }
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }
    int32_t CallDrawing(const char* name, const std::vector<studio::Argument>& arguments) {
        const Value result = Call(name, arguments);
        EXPECT_EQ(result.kind, Value::Kind::Integer);
        return result.integer;
    }
    void ExpectPortBack() {
        GrafPtr port = nullptr;
        GetPort(&port);
        EXPECT_EQ(port, current_);
    }
    void ExpectBox(const Rect& expected) {
        Rect box{};
        GetMovieBox(movie_, &box);
        EXPECT_EQ(box.top, expected.top);
        EXPECT_EQ(box.left, expected.left);
        EXPECT_EQ(box.bottom, expected.bottom);
        EXPECT_EQ(box.right, expected.right);
    }
    CGrafPtr MoviesWorld() {
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetMovieGWorld(movie_, &port, &device);
        return port;
    }

    const Rect ownBox_ = {2, 4, 8, 12};
    GWorldPtr own_ = nullptr;
    GWorldPtr target_ = nullptr;
    GWorldPtr current_ = nullptr;
};

TEST_F(MovieDrawing, DrawIntoRectPutsTheFrameThereAndPutsEverythingBack) {
    EXPECT_EQ(CallDrawing("DrawMovieGWorldIntoRectZYX",
                          {Value::Integer(HandleOf(target_)), Value::Integer(10), Value::Integer(5),
                           Value::Integer(16), Value::Integer(12)}),
              0);
    ExpectFrameIn(target_, FrameColours(1), {5, 10, 17, 26});
    ExpectBox(ownBox_);
    EXPECT_EQ(MoviesWorld(), own_);
    ExpectPortBack();

    // The movie draws into its own world again, where it was.
    MoviesTask(nullptr, 0);
    ExpectFrameIn(own_, FrameColours(1), ownBox_);
}

TEST_F(MovieDrawing, ARectangleThatWrapsIsPassedOnAndRefusedByQuickTime) {
    // 30000 + 10000 wraps to -25536, left of the left edge: the engine keeps the movie's box.
    EXPECT_EQ(CallDrawing("DrawMovieGWorldIntoRectZYX",
                          {Value::Integer(HandleOf(target_)), Value::Integer(30000),
                           Value::Integer(0), Value::Integer(10000), Value::Integer(6)}),
              0);
    ExpectFrameIn(target_, FrameColours(1), ownBox_);
    ExpectBox(ownBox_);
    ExpectPortBack();
}

TEST_F(MovieDrawing, DrawPutsTheFrameInTheMoviesBox) {
    EXPECT_EQ(CallDrawing("DrawMovieGWorldZYX", {Value::Integer(HandleOf(target_))}), 0);
    ExpectFrameIn(target_, FrameColours(1), ownBox_);
    ExpectBox(ownBox_);
    EXPECT_EQ(MoviesWorld(), own_);
    ExpectPortBack();
}

TEST_F(MovieDrawing, ShowLeavesTheMovieInTheGivenWorldForLaterServices) {
    EXPECT_EQ(CallDrawing("ShowMovieGWorldZYX", {Value::Integer(HandleOf(target_))}), 0);
    ExpectFrameIn(target_, FrameColours(1), ownBox_);
    EXPECT_EQ(MoviesWorld(), target_);
    EXPECT_EQ(Call("GWorldHandleZYX").integer, HandleOf(target_));
    ExpectPortBack();

    SetMovieTimeValue(movie_, 200);
    MoviesTask(nullptr, 0);
    ExpectFrameIn(target_, FrameColours(2), ownBox_);
    ExpectFrameIn(own_, kUntouched, ownBox_);
}

TEST_F(MovieDrawing, ShowIntoRectPutsTheBoxBackButKeepsTheWorld) {
    EXPECT_EQ(CallDrawing("ShowMovieGWorldIntoRectZYX",
                          {Value::Integer(HandleOf(target_)), Value::Integer(0), Value::Integer(0),
                           Value::Integer(40), Value::Integer(30)}),
              0);
    ExpectFrameIn(target_, FrameColours(1), {0, 0, 30, 40});
    ExpectBox(ownBox_);
    EXPECT_EQ(MoviesWorld(), target_);
    ExpectPortBack();
}

TEST_F(MovieDrawing, EarlyStopsLeaveThePortAsItWas) {
    struct Case {
        const char* method;
        bool withRect;
    };
    for (const Case& c :
         {Case{"DrawMovieGWorldZYX", false}, Case{"DrawMovieGWorldIntoRectZYX", true},
          Case{"ShowMovieGWorldZYX", false}, Case{"ShowMovieGWorldIntoRectZYX", true}}) {
        SCOPED_TRACE(c.method);
        auto arguments = [&](int32_t handle) {
            std::vector<studio::Argument> list = {Value::Integer(handle)};
            if (c.withRect) {
                for (int32_t value : {1, 2, 3, 4}) {
                    list.push_back(Value::Integer(value));
                }
            }
            return list;
        };
        engine_control::StartTrace();
        EXPECT_EQ(CallDrawing(c.method, arguments(0)), -1);
        EXPECT_TRUE(engine_control::Trace().empty()) << "a zero handle touches nothing";
        engine_control::StopTrace();

        studio::Object* empty = host_->NewMovieObject(nullptr);
        const studio::Ledger before = host_->ledger();
        const Value result =
            host_->Call(Method(c.method, arguments(0).size()), empty, arguments(HandleOf(target_)));
        EXPECT_EQ(result.integer, -2);
        EXPECT_EQ(host_->ledger(), before);
        host_->Release(empty);
        ExpectPortBack();
        ExpectFrameIn(target_, kUntouched, ownBox_);
    }
}

TEST_F(MovieDrawing, AFailedUpdateIsTheResultAndEverythingIsStillPutBack) {
    engine_control::FailNextCall("UpdateMovie", paramErr);
    EXPECT_EQ(CallDrawing("DrawMovieGWorldIntoRectZYX",
                          {Value::Integer(HandleOf(target_)), Value::Integer(0), Value::Integer(0),
                           Value::Integer(8), Value::Integer(6)}),
              -50);
    ExpectBox(ownBox_);
    EXPECT_EQ(MoviesWorld(), own_);
    ExpectPortBack();
    // The new world still asked to be drawn, so the service after the failed update drew it.
    ExpectFrameIn(target_, FrameColours(1), {0, 0, 6, 8});
}

TEST_F(MovieDrawing, AMovieWithoutAWorldOfItsOwnGetsNoneBack) {
    SetMovieGWorld(movie_, nullptr, nullptr);
    MacSetPort(nullptr);
    EXPECT_EQ(CallDrawing("DrawMovieGWorldZYX", {Value::Integer(HandleOf(target_))}), 0);
    ExpectFrameIn(target_, FrameColours(1), ownBox_);
    EXPECT_EQ(MoviesWorld(), nullptr);
    GrafPtr port = current_;
    GetPort(&port);
    EXPECT_EQ(port, nullptr);
}

TEST_F(MovieDrawing, HostGraphicsObjectsAreNotDrawnInto) {
    studio::Object* graphics = host_->NewGraphics();
    for (const char* method : {"DrawMovieZYX", "ShowMovieZYX"}) {
        EXPECT_EQ(CallDrawing(method, {Value::Reference(graphics)}), -1) << method;
    }
    for (const char* method : {"DrawMovieIntoRectZYX", "ShowMovieIntoRectZYX"}) {
        EXPECT_EQ(CallDrawing(method, {Value::Reference(graphics), Value::Integer(0),
                                       Value::Integer(0), Value::Integer(8), Value::Integer(6)}),
                  -1)
            << method;
    }
    host_->Release(graphics);
    ExpectFrameIn(target_, kUntouched, ownBox_);
}

}  // namespace
}  // namespace zyx_test
