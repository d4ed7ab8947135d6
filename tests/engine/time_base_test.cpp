#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/model/time_base.h"

namespace {

using engine_test::MakeMovie;

constexpr Fixed kOne = 0x10000;

class TimeBase : public testing::Test {
  protected:
    void SetUp() override { engine_control::UseTestClock(true); }
    void TearDown() override { engine_control::UseTestClock(false); }

    // A movie of `scale` whose one track lasts `duration`.
    engine_test::OwnedMovie MovieOf(TimeScale scale, TimeValue duration) {
        auto movie = MakeMovie();
        SetMovieTimeScale(movie.get(), scale);
        model_test::AddOneSampleTrack(movie.get(), VideoMediaType, scale, duration);
        EXPECT_EQ(GetMovieDuration(movie.get()), duration);
        return movie;
    }
};

TEST_F(TimeBase, TimeAdvancesWithTheClockTimesTheRateAndStopsAtTheBounds) {
    struct Case {
        const char* what;
        TimeValue start;
        Fixed rate;
        int64_t milliseconds;
        TimeValue expected;
    };
    // A 10-second movie in 600ths.
    const Case cases[] = {
        {"rate 1", 0, kOne, 1000, 600},
        {"rate 2", 0, 2 * kOne, 1000, 1200},
        {"rate one half", 0, kOne / 2, 1000, 300},
        {"rate -1 runs backward", 3000, -kOne, 1000, 2400},
        {"rate 0 stands still", 1200, 0, 5000, 1200},
        {"held at the end", 5500, kOne, 2000, 6000},
        {"held at the start going backward", 300, -2 * kOne, 1000, 0},
        {"a fraction of a unit is not yet a unit", 0, kOne, 1, 0},
        {"a unit once it is whole", 0, kOne, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto movie = MovieOf(600, 6000);
        SetMovieTimeValue(movie.get(), c.start);
        SetMovieRate(movie.get(), c.rate);
        EXPECT_EQ(GetMovieRate(movie.get()), c.rate);
        engine_control::AdvanceTestClock(c.milliseconds);
        EXPECT_EQ(GetMovieTime(movie.get(), nullptr), c.expected);
        EXPECT_EQ(GetMovieRate(movie.get()), c.rate) << "the rate stays as it was";
    }
}

TEST_F(TimeBase, ChangingTheRateKeepsTheTimeSoFar) {
    auto movie = MovieOf(600, 6000);
    SetMovieRate(movie.get(), kOne);
    engine_control::AdvanceTestClock(1000);
    SetMovieRate(movie.get(), 2 * kOne);
    engine_control::AdvanceTestClock(1000);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 600 + 1200);
    SetMovieRate(movie.get(), -kOne);
    engine_control::AdvanceTestClock(500);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 1800 - 300);
    SetMovieRate(movie.get(), 0);
    engine_control::AdvanceTestClock(10000);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 1500);
}

TEST_F(TimeBase, ProductsBeyondSixtyFourBitsStayExact) {
    // 1.5 s of microseconds x a rate of 1 in 16.16 x a billion units a second is about 1e20.
    auto movie = MovieOf(1000000000, 2000000000);
    SetMovieRate(movie.get(), kOne);
    engine_control::AdvanceTestClock(1500);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 1500000000);
    SetMovieRate(movie.get(), -3 * kOne);
    engine_control::AdvanceTestClock(250);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 750000000);
}

TEST_F(TimeBase, MultiplyDivideIsExactAndSaturates) {
    struct Case {
        int64_t a, b, c, expected;
    };
    for (const Case& c :
         {Case{7, 3, 2, 10}, Case{-7, 3, 2, -10}, Case{7, -3, -2, 10},
          Case{INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX}, Case{INT64_MAX, 2, 1, INT64_MAX},
          Case{INT64_MIN, 2, 1, INT64_MIN},
          Case{1500000, 65536LL * 1000000000, 65536000000LL, 1500000000}, Case{5, 5, 0, 0},
          // A product above the signed range that still fits 64 unsigned bits.
          Case{1LL << 62, 3, 3, 1LL << 62}, Case{-(1LL << 62), 3, 6, -(1LL << 61)}}) {
        EXPECT_EQ(engine::MultiplyDivide(c.a, c.b, c.c), c.expected)
            << c.a << " * " << c.b << " / " << c.c;
    }
}

TEST_F(TimeBase, FoldTimeLoopsAndHoldsWithoutOverflowing) {
    using engine::LoopMode;
    struct Case {
        const char* what;
        int64_t time;
        engine::TimeBounds bounds;
        LoopMode loop;
        int64_t expected;
        bool backward;
    };
    const int64_t huge = INT64_MAX / 2 + 1;
    const Case cases[] = {
        {"held past the end", 700, {100, 600}, LoopMode::none, 600, false},
        {"looped past the end", 700, {100, 600}, LoopMode::loop, 200, false},
        {"looped before the start", 50, {100, 600}, LoopMode::loop, 550, false},
        {"looped onto the start", 1100, {100, 600}, LoopMode::loop, 100, false},
        {"palindrome on its way back", 700, {100, 600}, LoopMode::palindrome, 500, true},
        {"palindrome forward again", 1200, {100, 600}, LoopMode::palindrome, 200, false},
        {"empty bounds hold", 50, {100, 100}, LoopMode::loop, 100, false},
        // Damaged durations: the period or the distance from the start leaves the int64_t range.
        {"palindrome of a huge movie holds", INT64_MAX, {0, huge}, LoopMode::palindrome, huge,
         false},
        {"a loop over the whole range holds", INT64_MAX, {INT64_MIN, INT64_MAX - 1}, LoopMode::loop,
         INT64_MAX - 1, false},
        {"looped from far before", INT64_MIN, {INT64_MAX - 10, INT64_MAX}, LoopMode::loop,
         INT64_MAX - 5, false},
        {"palindrome from far after", INT64_MAX, {INT64_MIN, INT64_MIN + 10},
         LoopMode::palindrome, INT64_MIN + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool backward = !c.backward;
        EXPECT_EQ(engine::FoldTime(c.time, c.bounds, c.loop, &backward), c.expected);
        EXPECT_EQ(backward, c.backward);
    }
}

TEST_F(TimeBase, SetMovieTimeValueClampsToTheMovie) {
    auto movie = MovieOf(600, 6000);
    for (const auto& [asked, held] :
         {std::pair{-5, 0}, std::pair{2500, 2500}, std::pair{6000, 6000}, std::pair{99999, 6000},
          std::pair{INT_MIN, 0}}) {
        SetMovieTimeValue(movie.get(), asked);
        EXPECT_EQ(GetMoviesError(), noErr);
        EXPECT_EQ(GetMovieTime(movie.get(), nullptr), held) << asked;
    }
}

TEST_F(TimeBase, GetMovieTimeFillsTheTimeRecord) {
    auto movie = MovieOf(600, 6000);
    SetMovieTimeValue(movie.get(), 1234);
    TimeRecord record{};
    EXPECT_EQ(GetMovieTime(movie.get(), &record), 1234);
    EXPECT_EQ(record.value.hi, 0);
    EXPECT_EQ(record.value.lo, 1234u);
    EXPECT_EQ(record.scale, 600);
    EXPECT_NE(record.base, nullptr);
}

TEST_F(TimeBase, TimeAndRateLeaveTheChangedFlagAlone) {
    auto movie = MovieOf(600, 6000);
    MovieRecord* record = engine::FindLiveMovie(movie.get());
    record->changed = false;
    SetMovieTimeValue(movie.get(), 100);
    SetMovieRate(movie.get(), kOne);
    SetMovieVolume(movie.get(), -0x100);
    EXPECT_FALSE(record->changed);
}

TEST_F(TimeBase, ANewTimeScaleKeepsTheTimeWhereItWas) {
    auto movie = MovieOf(600, 6000);
    SetMovieTimeValue(movie.get(), 3000);
    SetMovieTimeScale(movie.get(), 1200);
    EXPECT_EQ(GetMovieDuration(movie.get()), 12000);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 6000);
}

TEST_F(TimeBase, MoviesThatAreNotLiveAreRefused) {
    Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    EXPECT_EQ(GetMovieTime(disposed, nullptr), 0);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    SetMovieRate(disposed, kOne);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetMovieRate(disposed), 0);
    SetMovieTimeValue(nullptr, 5);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

}  // namespace
