// Movie files for the host's tests, made with ffmpeg once per run into the shared fixture cache
// beside the build's bin folder, small and named after what they hold.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_process.h"
#include "tests/fixture_cache.h"

namespace studio_test {

using zyx_test::FixtureCache;

// The file ffmpeg makes from `arguments`, under a name that changes with them. Tests running at
// the same time each write a file of their own; the last moved into place wins.
inline std::string FfmpegMovie(const std::string& name, const std::string& arguments) {
    std::ostringstream key;
    key << std::hex << std::hash<std::string>{}(arguments);
    const std::filesystem::path file =
        FixtureCache() / ("studio-" + name + "-" + key.str() + ".mov");
    if (std::filesystem::exists(file)) {
        return file.string();
    }
    const std::filesystem::path partial =
        FixtureCache() / ("studio-" + name + "-" + key.str() + "." + ProcessTag() + ".mov");
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments +
                                " " + ShellQuoted(partial.string()) + " 2>&1";
    CommandRun run = RunCommand(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out;
    std::error_code ignored;
    std::filesystem::rename(partial, file, ignored);
    return file.string();
}

// One second of ffmpeg's test pattern at 10 frames a second, 160x120, Motion JPEG.
inline std::string TestPatternMovie() {
    return FfmpegMovie("testsrc-160x120-10fps-1s",
                       "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mjpeg");
}

// The same picture, without sound, in a second file: a movie to pass as an argument.
inline std::string SecondMovie() {
    return FfmpegMovie("testsrc-80x60-5fps-1s",
                       "-f lavfi -i testsrc=size=80x60:rate=5 -t 1 -c:v mjpeg");
}

}  // namespace studio_test
