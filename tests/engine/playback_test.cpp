// Playing a movie on the test clock: StartMovie and StopMovie, the active segment, going to
// either end, and when a movie is done.
#include <gtest/gtest.h>

#include <climits>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

constexpr Fixed kOne = 0x10000;
constexpr TimeValue kWholeMovie = -1;

struct Segment {
    TimeValue start;
    TimeValue duration;
};

class Playback : public testing::Test {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        // Ten seconds in 600ths, one video track.
        movie_ = engine_test::MakeMovie(0);
        SetMovieTimeScale(Movie(), 600);
        model_test::AddOneSampleTrack(Movie(), VideoMediaType, 600, 6000);
        ASSERT_EQ(GetMovieDuration(Movie()), 6000);
    }
    void TearDown() override {
        movie_.reset();
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }

    ::Movie Movie() const { return movie_.get(); }
    TimeValue Now() const { return GetMovieTime(Movie(), nullptr); }
    Segment ActiveSegment() const {
        Segment segment{0, 0};
        GetMovieActiveSegment(Movie(), &segment.start, &segment.duration);
        return segment;
    }

    engine_test::OwnedMovie movie_;
};

TEST_F(Playback, StartMoviePlaysAtThePreferredRateFromWhereTheMovieStands) {
    struct Case {
        const char* what;
        Fixed preferredRate;
        TimeValue start;
        int64_t milliseconds;
        TimeValue expected;
        bool done;
    };
    const Case cases[] = {
        {"rate 1", kOne, 0, 1000, 600, false},
        {"rate 2", 2 * kOne, 0, 1000, 1200, false},
        {"rate one half", kOne / 2, 600, 2000, 1200, false},
        {"rate -1 plays backward", -kOne, 3000, 1000, 2400, false},
        {"from the middle, without rewinding", kOne, 4200, 500, 4500, false},
        {"held at the end", kOne, 5500, 2000, 6000, true},
        {"rate 2 held at the end", 2 * kOne, 3000, 60000, 6000, true},
        {"rate -1 held at the start", -kOne, 300, 1000, 0, true},
        {"at the end it stays there", kOne, 6000, 1000, 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMovieActive(Movie(), 0);
        SetMoviePreferredRate(Movie(), c.preferredRate);
        SetMovieTimeValue(Movie(), c.start);
        StartMovie(Movie());
        EXPECT_EQ(GetMoviesError(), noErr);
        EXPECT_TRUE(GetMovieActive(Movie())) << "StartMovie makes the movie active";
        EXPECT_EQ(GetMovieRate(Movie()), c.preferredRate);
        EXPECT_EQ(Now(), c.start) << "no time passes before the clock moves";
        engine_control::AdvanceTestClock(c.milliseconds);
        EXPECT_EQ(Now(), c.expected);
        EXPECT_EQ(IsMovieDone(Movie()), c.done);
        EXPECT_EQ(GetMovieRate(Movie()), c.preferredRate) << "the rate is left as it was";
        StopMovie(Movie());
    }
}

TEST_F(Playback, StopMovieHoldsTheTimeWhereItWas) {
    StartMovie(Movie());
    engine_control::AdvanceTestClock(1500);
    StopMovie(Movie());
    EXPECT_EQ(GetMovieRate(Movie()), 0);
    engine_control::AdvanceTestClock(3000);
    EXPECT_EQ(Now(), 900);
    EXPECT_FALSE(IsMovieDone(Movie()));
    StartMovie(Movie());
    engine_control::AdvanceTestClock(100);
    EXPECT_EQ(Now(), 960) << "playing again goes on from there";
}

TEST_F(Playback, ANonzeroRateStartsPlayingAndZeroStops) {
    SetMovieTimeValue(Movie(), 1200);
    SetMovieRate(Movie(), -2 * kOne);
    engine_control::AdvanceTestClock(500);
    EXPECT_EQ(Now(), 600);
    SetMovieRate(Movie(), 0);
    engine_control::AdvanceTestClock(500);
    EXPECT_EQ(Now(), 600);
}

TEST_F(Playback, WithoutASegmentTheWholeMovieIsActive) {
    EXPECT_EQ(ActiveSegment().start, kWholeMovie);
    EXPECT_EQ(ActiveSegment().duration, 0);
    SetMovieActiveSegment(Movie(), 600, 1200);
    SetMovieActiveSegment(Movie(), kWholeMovie, 5);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(ActiveSegment().start, kWholeMovie);
    EXPECT_EQ(ActiveSegment().duration, 0);
    GoToEndOfMovie(Movie());
    EXPECT_EQ(Now(), 6000);
    GoToBeginningOfMovie(Movie());
    EXPECT_EQ(Now(), 0);
}

TEST_F(Playback, TheActiveSegmentBoundsPlaybackAndTheEnds) {
    SetMovieActiveSegment(Movie(), 1200, 2400);
    ASSERT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(ActiveSegment().start, 1200);
    EXPECT_EQ(ActiveSegment().duration, 2400);
    EXPECT_EQ(Now(), 1200) << "the time moves into the segment";

    GoToEndOfMovie(Movie());
    EXPECT_EQ(Now(), 3600);
    EXPECT_TRUE(IsMovieDone(Movie()));
    GoToBeginningOfMovie(Movie());
    EXPECT_EQ(Now(), 1200);
    EXPECT_FALSE(IsMovieDone(Movie()));

    StartMovie(Movie());
    engine_control::AdvanceTestClock(60000);
    EXPECT_EQ(Now(), 3600) << "held at the segment's end";
    EXPECT_TRUE(IsMovieDone(Movie()));
    EXPECT_EQ(GetMovieRate(Movie()), kOne);

    SetMovieRate(Movie(), -kOne);
    EXPECT_FALSE(IsMovieDone(Movie())) << "going backward, the end is where it starts";
    engine_control::AdvanceTestClock(60000);
    EXPECT_EQ(Now(), 1200) << "held at the segment's start";
    EXPECT_TRUE(IsMovieDone(Movie()));

    SetMovieTimeValue(Movie(), 5000);
    EXPECT_EQ(Now(), 3600) << "SetMovieTimeValue stays within the segment too";
}

TEST_F(Playback, ChangingTheSegmentWhilePlayingKeepsTheTimeReached) {
    StartMovie(Movie());
    engine_control::AdvanceTestClock(20000);
    ASSERT_EQ(Now(), 6000);
    SetMovieActiveSegment(Movie(), 0, 3000);
    EXPECT_EQ(Now(), 3000);
    SetMovieActiveSegment(Movie(), kWholeMovie, 0);
    EXPECT_EQ(Now(), 3000) << "time run past the old bounds does not come back";
    engine_control::AdvanceTestClock(1000);
    EXPECT_EQ(Now(), 3600);
}

TEST_F(Playback, IsMovieDoneLooksAtTheDirection) {
    struct Case {
        const char* what;
        TimeValue time;
        Fixed rate;
        bool done;
    };
    const Case cases[] = {
        {"standing at the end", 6000, 0, true},    {"standing in the middle", 3000, 0, false},
        {"standing at the start", 0, 0, false},    {"forward at the start", 0, kOne, false},
        {"backward at the start", 0, -kOne, true}, {"backward at the end", 6000, -kOne, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMovieRate(Movie(), 0);
        SetMovieTimeValue(Movie(), c.time);
        SetMovieRate(Movie(), c.rate);
        EXPECT_EQ(IsMovieDone(Movie()), c.done);
    }
}

TEST_F(Playback, SegmentsOutsideTheMovieAreRefused) {
    struct Case {
        const char* what;
        TimeValue start;
        TimeValue duration;
        OSErr expected;
    };
    const Case cases[] = {
        {"a negative start other than -1", -2, 100, invalidTime},
        {"the lowest start", INT_MIN, 100, invalidTime},
        {"a start past the end", 6001, 0, invalidTime},
        {"a negative duration", 0, -1, invalidDuration},
        {"running past the end", 5000, 1001, invalidDuration},
        {"the largest duration", 1, INT_MAX, invalidDuration},
        {"the whole movie", 0, 6000, noErr},
        {"nothing at the end", 6000, 0, noErr},
        {"nothing at the start", 0, 0, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMovieActiveSegment(Movie(), 600, 600);
        SetMovieActiveSegment(Movie(), c.start, c.duration);
        EXPECT_EQ(GetMoviesError(), c.expected);
        const Segment held = ActiveSegment();
        const Segment expected =
            c.expected == noErr ? Segment{c.start, c.duration} : Segment{600, 600};
        EXPECT_EQ(held.start, expected.start);
        EXPECT_EQ(held.duration, expected.duration);
    }
}

TEST_F(Playback, ASegmentOfNothingHoldsTheMovieStill) {
    SetMovieActiveSegment(Movie(), 2400, 0);
    StartMovie(Movie());
    engine_control::AdvanceTestClock(1000);
    EXPECT_EQ(Now(), 2400);
    EXPECT_TRUE(IsMovieDone(Movie()));
}

TEST_F(Playback, ANewTimeScaleCarriesTheSegment) {
    SetMovieActiveSegment(Movie(), 600, 1200);
    SetMovieTimeScale(Movie(), 1200);
    EXPECT_EQ(ActiveSegment().start, 1200);
    EXPECT_EQ(ActiveSegment().duration, 2400);
    GoToEndOfMovie(Movie());
    EXPECT_EQ(Now(), 3600);
}

TEST_F(Playback, AnEmptyMovieIsDoneAtOnce) {
    auto empty = engine_test::MakeMovie();
    StartMovie(empty.get());
    engine_control::AdvanceTestClock(1000);
    EXPECT_EQ(GetMovieTime(empty.get(), nullptr), 0);
    EXPECT_TRUE(IsMovieDone(empty.get()));
    SetMovieActiveSegment(empty.get(), 0, 1);
    EXPECT_EQ(GetMoviesError(), invalidDuration);
}

}  // namespace
