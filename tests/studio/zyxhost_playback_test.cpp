// The real plugin's timing and playback methods run from zyxhost on a movie file: the test clock
// moves only with wait, so the times printed follow from the movie alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie_file_fixtures.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

using studio_test::Lines;
using studio_test::RunZyxhost;
using studio_test::ToolRun;

// ffmpeg's QuickTime files keep movie time in thousandths; the pattern lasts one second.
TEST(ZyxhostPlayback, PlayingAdvancesWithWaitAndStopsAtTheEnd) {
    const std::vector<std::string> statements = {
        "TimeScaleZYX",
        "DurationZYX",
        "PlayZYX",
        "wait(250)",
        "TimeZYX",
        "RateZYX",
        "IsMovieDoneZYX",
        "wait(2000)",
        "IsMovieDoneZYX",
        "TimeZYX",
        "StopZYX",
        "RateZYX",
        "GoToBeginningZYX",
        "TimeZYX",
        "SelectionStartZYX = 0.25",
        "SelectionLengthFramesZYX = 500",
        "SelectionStartFramesZYX",
        "SelectionLengthZYX",
        "SetActiveSegmentFramesZYX(100, 200)",
        "GetActiveSegmentZYX(s, d)",
        "GoToEndZYX",
        "TimeZYX",
    };
    std::vector<std::string> arguments = {studio_test::TestPatternMovie()};
    arguments.insert(arguments.end(), statements.begin(), statements.end());
    const ToolRun run = RunZyxhost(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> expected = {
        "TimeScaleZYX = 1000",
        "DurationZYX = 1.0",
        "PlayZYX",
        "wait(250)",
        "TimeZYX = 250",
        "RateZYX = 65536",
        "IsMovieDoneZYX = false",
        "wait(2000)",
        "IsMovieDoneZYX = true",
        "TimeZYX = 1000",
        "StopZYX",
        "RateZYX = 0",
        "GoToBeginningZYX",
        "TimeZYX = 0",
        "SelectionStartZYX = 0.25",
        "SelectionLengthFramesZYX = 500",
        "SelectionStartFramesZYX = 250",
        "SelectionLengthZYX = 0.5",
        "SetActiveSegmentFramesZYX(100, 200)",
        "GetActiveSegmentZYX(s, d) ; s = 0.1 ; d = 0.2",
        "GoToEndZYX",
        "TimeZYX = 300",
    };
    EXPECT_EQ(Lines(run.out), expected);
}

}  // namespace
}  // namespace studio
