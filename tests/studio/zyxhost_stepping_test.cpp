// Stepping through a movie file's video from zyxhost: the first frame once, then one step at a
// time until the time is -1, against the frames ffprobe reads from the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "movie_file_fixtures.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

using studio_test::Lines;
using studio_test::RunZyxhost;
using studio_test::ShellQuoted;
using studio_test::ToolRun;

// Frames of 100, 100, 100, 200, 200, 200 and 100 thousandths of a second, with sound whose
// samples the video search passes over.
std::string IrregularFramesMovie() {
    return studio_test::FfmpegMovie(
        "testsrc-irregular-frames-sine",
        "-f lavfi -i testsrc=size=80x60:rate=10 -f lavfi -i sine=sample_rate=8000:duration=1 "
        "-t 1 -vf \"setpts='(N*100+N*N*10)/1000/TB'\" -fps_mode passthrough "
        "-video_track_timescale 1000 -c:v mjpeg -c:a pcm_s16le");
}

std::string Ffprobe(const std::string& arguments, const std::string& movie) {
    const std::string command =
        "ffprobe -v error -select_streams v " + arguments + " -of csv=p=0 " + ShellQuoted(movie);
    studio_test::CommandRun run = studio_test::RunCommand(command);
    EXPECT_EQ(run.exitCode, 0) << command;
    return run.out;
}

struct Frame {
    long start;
    long duration;
};

// The video frames as ffprobe reads them, in the stream's time base.
std::vector<Frame> FramesOf(const std::string& movie) {
    std::vector<Frame> frames;
    std::istringstream lines(Ffprobe("-show_entries packet=pts,duration", movie));
    for (std::string line; std::getline(lines, line);) {
        Frame frame{};
        char comma = 0;
        std::istringstream fields(line);
        if (fields >> frame.start >> comma >> frame.duration) {
            frames.push_back(frame);
        }
    }
    return frames;
}

TEST(ZyxhostStepping, TheFirstFrameThenEveryFrameOnceThenMinusOne) {
    const std::string movie = IrregularFramesMovie();
    // The stream counts in the movie's own thousandths, so ffprobe's times are movie times.
    ASSERT_EQ(Ffprobe("-show_entries stream=time_base", movie), "1/1000\n");
    const std::vector<Frame> frames = FramesOf(movie);
    ASSERT_GE(frames.size(), 3u);

    const std::string first = "NextInterestingVideoTimeZYX(t, d)";
    const std::string step = "NextInterestingVideoTimeWithFlagsZYX(16, t, d)";
    std::vector<std::string> arguments = {movie, "TimeScaleZYX", first, first};
    std::vector<std::string> expected = {"TimeScaleZYX = 1000"};
    const auto found = [](const std::string& statement, long time, long duration) {
        return statement + " = true ; t = " + std::to_string(time) +
               " ; d = " + std::to_string(duration);
    };
    // Repeating the first search stays on the first frame.
    expected.push_back(found(first, frames[0].start, frames[0].duration));
    expected.push_back(found(first, frames[0].start, frames[0].duration));
    for (std::size_t index = 1; index < frames.size(); ++index) {
        arguments.push_back(step);
        expected.push_back(found(step, frames[index].start, frames[index].duration));
    }
    arguments.push_back(step);
    expected.push_back(found(step, -1, 0));

    const ToolRun run = RunZyxhost(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), expected);
}

}  // namespace
}  // namespace studio
