// Playback control and movie settings through the plugin, on movies the engine holds.
#include <gtest/gtest.h>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"

namespace zyx_test {
namespace {

using studio::Value;

// Time scale 600, ten frames of 60: one second.
class PlaybackSettings : public MovieObjectTest {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        Open(MakeVideoMovie(600, 10, 60));
    }
    void TearDown() override {
        MovieObjectTest::TearDown();
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }
    // The arguments of the one call of `routine` that `action` makes, as traced.
    template <typename Action>
    std::vector<std::string> ArgumentsOf(const char* routine, Action action) {
        engine_control::StartTrace();
        action();
        const auto calls = engine_control::TraceOf(routine);
        engine_control::StopTrace();
        EXPECT_EQ(calls.size(), 1u) << routine;
        return calls.empty() ? std::vector<std::string>{} : calls[0].arguments;
    }
    Rect Box() const {
        Rect box{};
        GetMovieBox(movie_, &box);
        return box;
    }
};

TEST_F(PlaybackSettings, RatesCrossAsRawFixedPatterns) {
    Assign("PreferredRateZYX", Value::Integer(32768));
    EXPECT_EQ(GetMoviePreferredRate(movie_), 0x8000);
    EXPECT_EQ(Call("PreferredRateZYX").integer, 32768);
    Assign("RateZYX", Value::Integer(65536));
    EXPECT_EQ(GetMovieRate(movie_), 0x10000);
    EXPECT_EQ(Call("RateZYX").integer, 65536);
    Assign("RateZYX", Value::Integer(0));
    EXPECT_EQ(Call("RateZYX").integer, 0);
}

TEST_F(PlaybackSettings, VolumesTakeTheLow16BitsAndReadBackWithTheirSign) {
    Assign("VolumeZYX", Value::Integer(256 + 65536));
    EXPECT_EQ(GetMovieVolume(movie_), 256);
    SetMovieVolume(movie_, -256);
    EXPECT_EQ(Call("VolumeZYX").integer, -256);
    Assign("PreferredVolumeZYX", Value::Integer(0x18000));
    EXPECT_EQ(GetMoviePreferredVolume(movie_), -32768);
    EXPECT_EQ(Call("PreferredVolumeZYX").integer, -32768);
}

TEST_F(PlaybackSettings, TheBoxGrowsFromItsTopLeftCorner) {
    const Rect box = {20, 10, 130, 170};
    SetMovieBox(movie_, &box);
    EXPECT_EQ(Call("MovieWidthZYX").integer, 160);
    EXPECT_EQ(Call("MovieHeightZYX").integer, 110);
    Assign("MovieWidthZYX", Value::Integer(100));
    Rect after = Box();
    EXPECT_EQ(after.top, 20);
    EXPECT_EQ(after.left, 10);
    EXPECT_EQ(after.bottom, 130);
    EXPECT_EQ(after.right, 110);
    EXPECT_EQ(Call("MovieWidthZYX").integer, 100);
    Assign("MovieHeightZYX", Value::Integer(50));
    EXPECT_EQ(Box().bottom, 70);
    EXPECT_EQ(Call("MovieHeightZYX").integer, 50);

    const Rect origin = {0, 0, 10, 10};
    SetMovieBox(movie_, &origin);
    // Right wraps to -25536, left of left: the engine refuses such a box and keeps the old one.
    // A plugin that clamped instead would hand it a valid box.
    Assign("MovieWidthZYX", Value::Integer(40000));
    EXPECT_EQ(GetMoviesError(), -2036) << "invalidRect: the right edge wrapped past the left";
    EXPECT_EQ(Box().right, 10);
    Assign("MovieWidthZYX", Value::Integer(65536 + 30));
    EXPECT_EQ(Box().right, 30) << "only the low 16 bits of the width count";
}

struct HintCase {
    const char* method;
    int32_t bit;
};

TEST_F(PlaybackSettings, EachHintMethodChangesItsOneBit) {
    const HintCase cases[] = {
        {"SetHighQualityZYX", 0x100},
        {"SetHintsSingleFieldZYX", 0x100000},
        {"SetHintsDeinterlaceFieldsZYX", 0x4000000},
        {"SetAllowBlackliningZYX", 0x4000},
        {"SetAllowInterlaceZYX", 0x40},
        {"SetPlayingEveryFrameZYX", 0x40000},
    };
    for (const HintCase& c : cases) {
        for (uint8_t on : {1, 0, 2}) {
            const auto arguments =
                ArgumentsOf("SetMoviePlayHints", [&] { Call(c.method, {Value::Boolean(on)}); });
            ASSERT_EQ(arguments.size(), 3u);
            EXPECT_EQ(arguments[1], std::to_string(on ? c.bit : 0)) << c.method << " " << +on;
            EXPECT_EQ(arguments[2], std::to_string(c.bit)) << c.method;
        }
    }
}

struct LoadCase {
    const char* method;
    double start;
    double duration;
    const char* time;
    const char* length;
};

TEST_F(PlaybackSettings, LoadingTruncatesTowardZero) {
    const LoadCase cases[] = {
        {"LoadIntoRamZYX", 0.5, 0.25, "300", "150"},
        {"LoadIntoRamZYX", 1.5, 2.0, "900", "1200"},
        {"LoadIntoRamFramesZYX", 10.9, 20.2, "10", "20"},
        {"LoadIntoRamFramesZYX", -1.5, 20.0, "-1", "20"},
    };
    for (const LoadCase& c : cases) {
        Value result;
        const auto arguments = ArgumentsOf("LoadMovieIntoRam", [&] {
            result = Call(c.method,
                          {Value::Double(c.start), Value::Double(c.duration), Value::Integer(0)});
        });
        ASSERT_EQ(arguments.size(), 4u);
        EXPECT_EQ(arguments[1], c.time) << c.method << " " << c.start;
        EXPECT_EQ(arguments[2], c.length) << c.method << " " << c.duration;
        EXPECT_EQ(arguments[3], "0");
        EXPECT_EQ(result.integer, GetMoviesError()) << "the routine's own error, with its sign";
    }
    EXPECT_EQ(
        Call("LoadIntoRamZYX", {Value::Double(0), Value::Double(0.5), Value::Integer(0)}).integer,
        0);
    EXPECT_LT(
        Call("LoadIntoRamFramesZYX", {Value::Double(-1.5), Value::Double(20), Value::Integer(0)})
            .integer,
        0)
        << "a range outside the movie is QuickTime's error, negative";
}

TEST_F(PlaybackSettings, PlayAdvancesWithTheClockAndStopsAtTheEnd) {
    GoToBeginningOfMovie(movie_);
    Call("PlayZYX");
    EXPECT_TRUE(Call("ActiveZYX").boolean);
    engine_control::AdvanceTestClock(250);
    EXPECT_EQ(Call("TimeZYX").integer, 150);
    EXPECT_FALSE(Call("IsMovieDoneZYX").boolean);
    engine_control::AdvanceTestClock(2000);
    EXPECT_EQ(Call("TimeZYX").integer, 600) << "held at the end";
    EXPECT_TRUE(Call("IsMovieDoneZYX").boolean);
    Call("StopZYX");
    EXPECT_EQ(Call("RateZYX").integer, 0);
    Call("GoToBeginningZYX");
    EXPECT_EQ(Call("TimeZYX").integer, 0);
    EXPECT_FALSE(Call("IsMovieDoneZYX").boolean);
    Call("GoToEndZYX");
    EXPECT_EQ(Call("TimeZYX").integer, 600);
}

TEST_F(PlaybackSettings, ActivityLoadStateUpdateAndTheChangedFlag) {
    Assign("ActiveZYX", Value::Boolean(0));
    EXPECT_FALSE(GetMovieActive(movie_));
    EXPECT_FALSE(Call("ActiveZYX").boolean);
    Assign("ActiveZYX", Value::Boolean(1));
    EXPECT_TRUE(GetMovieActive(movie_));
    EXPECT_EQ(Call("LoadStateZYX").integer, 100000);
    EXPECT_EQ(Call("UpdateZYX").integer, 0);
    engine_control::FailNextCall("UpdateMovie", -50);
    EXPECT_EQ(Call("UpdateZYX").integer, -50);

    Call("ClearMovieChangedZYX");
    EXPECT_FALSE(Call("HasMovieChangedZYX").boolean);
    SetMoviePosterTime(movie_, 60);
    EXPECT_TRUE(Call("HasMovieChangedZYX").boolean);
    Call("ClearMovieChangedZYX");
    EXPECT_FALSE(HasMovieChanged(movie_));
}

TEST_F(PlaybackSettings, TheGraphicsWorldTravelsAsItsPortsAddress) {
    EXPECT_EQ(Call("GWorldHandleZYX").integer, 0);
    const Rect bounds = {0, 0, 120, 160};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    const int32_t handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(world));
    Assign("GWorldHandleZYX", Value::Integer(handle));
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetMovieGWorld(movie_, &port, &device);
    EXPECT_EQ(port, world);
    EXPECT_EQ(device, GetGWorldDevice(world)) << "a null device means the world's own";
    EXPECT_EQ(Call("GWorldHandleZYX").integer, handle);
    Assign("GWorldHandleZYX", Value::Integer(0));
    EXPECT_EQ(Call("GWorldHandleZYX").integer, 0);
    DisposeGWorld(world);
}

TEST_F(PlaybackSettings, EditingChangesTheMovieAndReportsQuickTimesError) {
    Movie source = MakeVideoMovie(600, 5, 60);
    studio::Object* sourceObject = host_->NewMovieObject(source);
    SetMovieSelection(movie_, 600, 0);
    EXPECT_EQ(Call("AddMovieSelectionZYX", {Value::Reference(sourceObject)}).integer, 0);
    EXPECT_EQ(GetMovieTrackCount(movie_), 2) << "the source's track is added in parallel";
    EXPECT_EQ(GetMovieDuration(movie_), 900);

    engine_control::FailNextCall("AddMovieSelection", -2019);
    EXPECT_EQ(Call("AddMovieSelectionZYX", {Value::Reference(sourceObject)}).integer, -2019);

    SetMovieSelection(movie_, 0, 300);
    EXPECT_EQ(Call("DeleteMovieSelectionZYX").integer, 0);
    EXPECT_EQ(GetMovieDuration(movie_), 600) << "what follows the selection moves back";
    engine_control::FailNextCall("ClearMovieSelection", -2010);
    EXPECT_EQ(Call("DeleteMovieSelectionZYX").integer, -2010);

    engine_control::StartTrace();
    EXPECT_EQ(Call("AddMovieSelectionZYX", {Value::Reference(nullptr)}).integer, -1);
    EXPECT_TRUE(engine_control::TraceOf("AddMovieSelection").empty());
    host_->Release(sourceObject);
    DisposeMovie(source);
}

}  // namespace
}  // namespace zyx_test
