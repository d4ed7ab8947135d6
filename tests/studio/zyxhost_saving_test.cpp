// Saving and flattening from zyxhost with the real plugin, on a movie file ffmpeg wrote: ffprobe
// reads what was written with the same streams as the original, also after the movie was
// flattened onto its own file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "movie_file_fixtures.h"
#include "tests/temporary_folder.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

namespace fs = std::filesystem;
using studio_test::Lines;
using studio_test::RunZyxhost;
using studio_test::ShellQuoted;
using studio_test::ToolRun;

// A second of video at 10 frames a second with a second of sound.
std::string VideoAndSoundMovie() {
    return studio_test::FfmpegMovie(
        "testsrc-sine-160x120-10fps-1s",
        "-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=sample_rate=8000:duration=1 "
        "-t 1 -c:v mjpeg -c:a pcm_s16le");
}

// Each stream as ffprobe decodes it: type, codec, size or rate, duration and frames read.
std::vector<std::string> ProbedStreams(const std::string& movie) {
    const std::string command =
        "ffprobe -v error -enable_drefs 1 -count_frames -show_entries "
        "stream=codec_type,codec_name,width,height,sample_rate,duration,nb_read_frames "
        "-of csv=p=0 " +
        ShellQuoted(movie);
    studio_test::CommandRun run = studio_test::RunCommand(command);
    EXPECT_EQ(run.exitCode, 0) << command;
    return Lines(run.out);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

class ZyxhostSaving : public testing::Test {
  protected:
    void SetUp() override {
        original_ = VideoAndSoundMovie();
        movie_ = folder_ + "/movie.mov";
        fs::copy_file(original_, movie_);
    }
    // Runs the statements on the copy; every one must run.
    std::vector<std::string> Run(const std::vector<std::string>& statements) {
        std::vector<std::string> arguments = {movie_};
        arguments.insert(arguments.end(), statements.begin(), statements.end());
        const ToolRun run = RunZyxhost(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return Lines(run.out);
    }
    std::string In(const std::string& name) const { return folder_ + "/" + name; }

    const zyx_test::TemporaryFolder scratch_{"zyxhost-saving"};
    const std::string folder_ = scratch_.Path().string();
    std::string original_;
    std::string movie_;
};

TEST_F(ZyxhostSaving, EverySavedFileReadsInFfprobeAsTheOriginal) {
    const std::vector<std::string> statements = {
        "SaveZYX(" + Quoted(In("flattened.mov")) + ", true, false)",
        "SaveZYX(" + Quoted(In("active.mov")) + ", true, true)",
        "SaveZYX(" + Quoted(In("reference.mov")) + ", false, true)",
        "FlattenMovieZYX(" + Quoted(In("creator.mov")) + ", \"abcd\", false, \"name\")",
    };
    const std::vector<std::string> lines = Run(statements);
    ASSERT_EQ(lines.size(), statements.size());
    for (std::size_t index = 0; index < statements.size(); ++index) {
        EXPECT_EQ(lines[index], statements[index] + " = 0");
    }
    const std::vector<std::string> original = ProbedStreams(original_);
    ASSERT_EQ(original.size(), 2u) << "video and sound";
    for (const char* name : {"flattened.mov", "active.mov", "reference.mov", "creator.mov"}) {
        EXPECT_EQ(ProbedStreams(In(name)), original) << name;
    }
    EXPECT_LT(fs::file_size(In("reference.mov")), fs::file_size(In("flattened.mov")) / 10)
        << "the movie resource alone, pointing at the original's media";
}

TEST_F(ZyxhostSaving, FlatteningOntoTheMoviesOwnFileKeepsItPlayable) {
    const std::vector<std::string> statements = {
        "LoopingZYX = 1",
        "SaveZYX(" + Quoted(movie_) + ", false, false)",
        "FlattenMovieZYX(" + Quoted(movie_) + ", nil, true, nil)",
        "SaveZYX(" + Quoted(In("after.mov")) + ", true, false)",
    };
    const std::vector<std::string> lines = Run(statements);
    ASSERT_EQ(lines.size(), statements.size());
    EXPECT_EQ(lines[1], statements[1] + " = -47") << "a resource-only save there is refused";
    EXPECT_EQ(lines[2], statements[2] + " = 0");
    EXPECT_EQ(lines[3], statements[3] + " = 0") << "the media are still read from the file";

    const std::vector<std::string> original = ProbedStreams(original_);
    EXPECT_EQ(ProbedStreams(movie_), original);
    EXPECT_EQ(ProbedStreams(In("after.mov")), original);
    EXPECT_EQ(Run({"LoopingZYX"}), std::vector<std::string>{"LoopingZYX = 1"})
        << "the user data went into the file";
}

}  // namespace
}  // namespace studio
