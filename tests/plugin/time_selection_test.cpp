// Time scale, duration, current and poster time, selection and active segment, through the
// plugin on movies the engine holds.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"

namespace zyx_test {
namespace {

using studio::Argument;
using studio::Value;

// Time scale 600, duration 900 (nine frames of 100), selection 300 for 600.
class TimeAndSelection : public MovieObjectTest {
  protected:
    void SetUp() override {
        Open(MakeVideoMovie(600, 9, 100));
        SetMovieSelection(movie_, 300, 600);
    }
    std::pair<TimeValue, TimeValue> Selection() const {
        TimeValue start = -7;
        TimeValue duration = -7;
        GetMovieSelection(movie_, &start, &duration);
        return {start, duration};
    }
    std::pair<TimeValue, TimeValue> ActiveSegment() const {
        TimeValue start = -7;
        TimeValue duration = -7;
        GetMovieActiveSegment(movie_, &start, &duration);
        return {start, duration};
    }
};

TEST_F(TimeAndSelection, ReadsInTimeUnitsAndSeconds) {
    EXPECT_EQ(Call("TimeScaleZYX").integer, 600);
    EXPECT_EQ(Call("DurationZYX").number, 1.5);
    EXPECT_EQ(Call("DurationFramesZYX").number, 900.0);
    EXPECT_EQ(Call("SelectionStartZYX").number, 0.5);
    EXPECT_EQ(Call("SelectionLengthZYX").number, 1.0);
    EXPECT_EQ(Call("SelectionStartFramesZYX").integer, 300);
    EXPECT_EQ(Call("SelectionLengthFramesZYX").integer, 600);
}

struct SelectionAssignment {
    const char* property;
    Value value;
    TimeValue start;
    TimeValue duration;
};

TEST_F(TimeAndSelection, AssigningOneFieldKeepsTheOther) {
    const SelectionAssignment cases[] = {
        {"SelectionStartZYX", Value::Double(1.25), 750, 600},
        {"SelectionLengthZYX", Value::Double(0.5), 300, 300},
        {"SelectionStartFramesZYX", Value::Integer(450), 450, 600},
        {"SelectionLengthFramesZYX", Value::Integer(0), 300, 0},
        {"SelectionStartZYX", Value::Double(0.0009), 0, 600},
        {"SelectionStartZYX", Value::Double(-0.0009), 0, 600},
    };
    for (const SelectionAssignment& c : cases) {
        SetMovieSelection(movie_, 300, 600);
        engine_control::StartTrace();
        Assign(c.property, c.value);
        const auto sets = engine_control::TraceOf("SetMovieSelection");
        engine_control::Reset();
        ASSERT_EQ(sets.size(), 1u) << c.property;
        EXPECT_EQ(sets[0].arguments[1], std::to_string(c.start)) << c.property;
        EXPECT_EQ(sets[0].arguments[2], std::to_string(c.duration)) << c.property;
    }
}

TEST_F(TimeAndSelection, ValuesRoundTripThroughTheEngine) {
    Assign("SelectionLengthFramesZYX", Value::Integer(120));
    EXPECT_EQ(Selection(), std::make_pair(TimeValue{300}, TimeValue{120}));
    EXPECT_EQ(Call("SelectionLengthZYX").number, 0.2);

    Assign("TimeZYX", Value::Integer(450));
    EXPECT_EQ(GetMovieTime(movie_, nullptr), 450);
    EXPECT_EQ(Call("TimeZYX").integer, 450);

    Assign("PosterTimeZYX", Value::Integer(200));
    EXPECT_EQ(GetMoviePosterTime(movie_), 200);
    EXPECT_EQ(Call("PosterTimeZYX").integer, 200);
}

TEST_F(TimeAndSelection, TheActiveSegmentInSecondsAndTimeUnits) {
    Call("SetActiveSegmentZYX", {Value::Double(0.5), Value::Double(1.0)});
    EXPECT_EQ(ActiveSegment(), std::make_pair(TimeValue{300}, TimeValue{600}));
    double start = 9;
    double duration = 9;
    Call("GetActiveSegmentZYX", {Argument::ByRef(&start), Argument::ByRef(&duration)});
    EXPECT_EQ(start, 0.5);
    EXPECT_EQ(duration, 1.0);
    int32_t startFrame = 9;
    int32_t durationFrame = 9;
    Call("GetActiveSegmentFramesZYX",
         {Argument::ByRef(&startFrame), Argument::ByRef(&durationFrame)});
    EXPECT_EQ(startFrame, 300);
    EXPECT_EQ(durationFrame, 600);

    // -1 goes to QuickTime unchanged: the whole movie, which reads back as no segment.
    engine_control::StartTrace();
    Call("SetActiveSegmentFramesZYX", {Value::Integer(-1), Value::Integer(0)});
    const auto sets = engine_control::TraceOf("SetMovieActiveSegment");
    engine_control::Reset();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].arguments[1], "-1");
    EXPECT_EQ(sets[0].arguments[2], "0");
    Call("GetActiveSegmentFramesZYX",
         {Argument::ByRef(&startFrame), Argument::ByRef(&durationFrame)});
    EXPECT_EQ(startFrame, ActiveSegment().first);
    EXPECT_EQ(durationFrame, ActiveSegment().second);
}

TEST_F(TimeAndSelection, AZeroTimeScaleGivesWhatTheDivisionGives) {
    engine_control::FailNextCall("GetMovieTimeScale", paramErr);
    // A failed GetMovieTimeScale gives 0: the plugin does not test it.
    EXPECT_TRUE(std::isinf(Call("DurationZYX").number));
}

}  // namespace
}  // namespace zyx_test
