// Stepping through a movie's video through the plugin: the flags and rates each variant gives
// QuickTime, and a walk over frames of irregular durations.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"

namespace zyx_test {
namespace {

using studio::Argument;
using studio::Value;

// Scale 600: video frames of irregular durations, and an enabled sound track whose samples
// start between the frames, which the video search must pass over.
const std::vector<TimeValue> kFrameDurations = {60, 30, 90, 20, 100, 1};

void AddTrackOfSamples(Movie movie, OSType type, const std::vector<TimeValue>& durations) {
    Track track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
    Media media = NewTrackMedia(track, type, 600, nullptr, 0);
    Handle description = NewHandleClear(sizeof(SampleDescription));
    reinterpret_cast<SampleDescription*>(*description)->descSize = sizeof(SampleDescription);
    Handle data = NewHandleClear(4);
    TimeValue total = 0;
    for (const TimeValue duration : durations) {
        EXPECT_EQ(
            AddMediaSample(media, data, 0, 4, duration,
                           reinterpret_cast<SampleDescriptionHandle>(description), 1, 0, nullptr),
            noErr);
        total += duration;
    }
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, total, 0x10000), noErr);
    DisposeHandle(data);
    DisposeHandle(description);
}

Movie MakeIrregularMovie() {
    Movie movie = NewMovie(newMovieActive);
    SetMovieTimeScale(movie, 600);
    AddTrackOfSamples(movie, SoundMediaType, {45, 45, 45, 45, 45, 45, 45});
    AddTrackOfSamples(movie, VideoMediaType, kFrameDurations);
    return movie;
}

class InterestingVideoTime : public MovieObjectTest {
  protected:
    void SetUp() override { Open(MakeIrregularMovie()); }
    void TearDown() override {
        MovieObjectTest::TearDown();
        engine_control::Reset();
    }

    struct Step {
        bool result;
        int32_t time;
        int32_t duration;
    };
    // One call with the variables set to `time` and `duration`; the rate and flags only when
    // given.
    Step Next(int32_t time, int32_t duration, std::optional<int32_t> flags = std::nullopt,
              std::optional<double> rate = std::nullopt) {
        std::vector<Argument> arguments;
        if (flags) {
            arguments.push_back(Value::Integer(*flags));
        }
        arguments.push_back(Argument::ByRef(&time));
        arguments.push_back(Argument::ByRef(&duration));
        if (rate) {
            arguments.push_back(Value::Double(*rate));
        }
        const char* name =
            flags ? "NextInterestingVideoTimeWithFlagsZYX" : "NextInterestingVideoTimeZYX";
        const bool result = Call(name, arguments).boolean != 0;
        return {result, time, duration};
    }
};

TEST_F(InterestingVideoTime, EachVariantGivesItsFlagsAndRate) {
    struct Case {
        const char* what;
        std::optional<int32_t> flags;
        int32_t time;
        std::optional<double> rate;
        std::string expectedFlags;
        std::string expectedRate;
    };
    const Case cases[] = {
        {"from 0 the edge counts", std::nullopt, 0, std::nullopt, "16400", "0"},
        {"elsewhere a step", std::nullopt, 60, std::nullopt, "16", "0"},
        {"a rate of 1.0", std::nullopt, 0, 1.0, "16400", "65536"},
        {"a rate of 0.5", std::nullopt, 90, 0.5, "16", "32768"},
        {"a rate of -1.0", std::nullopt, 90, -1.0, "16", "-65536"},
        {"a rate below one unit", std::nullopt, 90, 1e-6, "16", "0"},
        {"a rate truncated toward zero", std::nullopt, 90, -1.99999 / 65536.0, "16", "-1"},
        {"the caller's flags from 0 gain no edge", 16, 0, std::nullopt, "16", "0"},
        {"the caller's edge", 16400, 0, std::nullopt, "16400", "0"},
        {"flags beyond 16 bits are dropped", 65536 + 16, 60, std::nullopt, "16", "0"},
        {"the top flag bit", 0x8000 | 8, 60, std::nullopt, "-32760", "0"},
        {"flags with a rate", 8, 60, -2.0, "8", "-131072"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        engine_control::StartTrace();
        EXPECT_TRUE(Next(each.time, 0, each.flags, each.rate).result);
        const auto calls = engine_control::TraceOf("GetMovieNextInterestingTime");
        engine_control::StopTrace();
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<std::string>& arguments = calls[0].arguments;
        ASSERT_EQ(arguments.size(), 8u);
        EXPECT_EQ(arguments[1], each.expectedFlags);
        EXPECT_EQ(arguments[2], "1");  // one media type
        EXPECT_EQ(arguments[4], std::to_string(each.time));
        EXPECT_EQ(arguments[5], each.expectedRate);
    }
}

TEST_F(InterestingVideoTime, SteppingVisitsEveryFrameOnceAtItsTimeThenReportsMinusOne) {
    Step step = Next(0, 0);
    ASSERT_TRUE(step.result);
    EXPECT_EQ(step.time, 0);
    EXPECT_EQ(step.duration, kFrameDurations[0]);
    // From 0 the frame at 0 counts again: repeating stays there.
    const Step again = Next(step.time, step.duration);
    EXPECT_EQ(again.time, 0);
    EXPECT_EQ(again.duration, kFrameDurations[0]);

    TimeValue expectedStart = 0;
    for (std::size_t frame = 1; frame < kFrameDurations.size(); ++frame) {
        expectedStart += kFrameDurations[frame - 1];
        step = Next(step.time, step.duration, 16);
        ASSERT_TRUE(step.result);
        EXPECT_EQ(step.time, expectedStart) << "frame " << frame;
        EXPECT_EQ(step.duration, kFrameDurations[frame]) << "frame " << frame;
    }
    step = Next(step.time, step.duration, 16);
    EXPECT_TRUE(step.result);  // the search ran, though it found nothing
    EXPECT_EQ(step.time, -1);
    EXPECT_EQ(step.duration, 0);
}

TEST_F(InterestingVideoTime, ANegativeRateStepsBack) {
    const Step back = Next(180, 0, 16, -1.0);
    EXPECT_TRUE(back.result);
    EXPECT_EQ(back.time, 90);
    EXPECT_EQ(back.duration, 90);
    const Step fromInside = Next(100, 0, std::nullopt, -1.0);
    EXPECT_EQ(fromInside.time, 90);
    EXPECT_EQ(Next(0, 5, 16, -1.0).time, -1);
}

TEST_F(InterestingVideoTime, OnlyEnabledVideoCounts) {
    SetTrackEnabled(GetMovieIndTrackType(movie_, 1, VideoMediaType, 1), false);
    const Step step = Next(0, 7);
    EXPECT_TRUE(step.result);
    EXPECT_EQ(step.time, -1);
    EXPECT_EQ(step.duration, 0);
}

}  // namespace
}  // namespace zyx_test
