// The plugin's methods on movie files other programs wrote, run from zyxhost as a user runs them:
// the answers about the movie, stepping through its frames, and the saved copies, against what
// the files' own headers say and what ffprobe and ffmpeg read from the same files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foreign_fixtures.h"
#include "studio/zyxhost_runner.h"
#include "tests/temporary_folder.h"

namespace {

using foreign_test::ForeignFile;
using foreign_test::ForeignFiles;
namespace fs = std::filesystem;

// zyxhost's output for the statements, one line each, or a failure.
std::vector<std::string> RunStatements(const fs::path& movie,
                                       const std::vector<std::string>& statements) {
    std::vector<std::string> arguments = {movie.string()};
    arguments.insert(arguments.end(), statements.begin(), statements.end());
    const studio_test::ToolRun run = studio_test::RunZyxhost(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return studio_test::Lines(run.out);
}

std::string Answer(const std::string& statement, const std::string& result) {
    return statement + " = " + result;
}

std::string Truth(bool value) {
    return value ? "true" : "false";
}

// Whether the file has a track of that handler; only enabled ones when asked.
bool Has(const foreign_test::MovieHeaderFacts& headers, const std::string& handler,
         bool enabledOnly) {
    return std::any_of(headers.tracks.begin(), headers.tracks.end(), [&](const auto& track) {
        return track.handler == handler && (!enabledOnly || (track.flags & 1) != 0);
    });
}

// zyxhost prints a double as std::to_chars does, with ".0" when it would look like an integer.
std::string DoubleText(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

class ForeignMovieFiles : public testing::TestWithParam<ForeignFile> {
  protected:
    void SetUp() override {
        if (!GetParam().encoder.empty() && !foreign_test::FfmpegHasEncoder(GetParam().encoder)) {
            GTEST_SKIP() << "ffmpeg has no " << GetParam().encoder;
        }
        path_ = GetParam().make();
        ASSERT_TRUE(fs::exists(path_)) << path_;
    }
    fs::path path_;
};

TEST_P(ForeignMovieFiles, TheMovieMethodsAnswerWhatTheFileHolds) {
    const foreign_test::MovieHeaderFacts headers = foreign_test::HeadersOf(path_);
    // The handlers the table names for the file are those its headers hold.
    std::vector<std::string> handlers;
    for (const auto& track : headers.tracks) {
        handlers.push_back(track.handler);
    }
    EXPECT_EQ(handlers, GetParam().handlers);
    const auto video =
        movie_reading_test::Probe(path_, "stream", "width,height", "-select_streams v:0");
    ASSERT_EQ(video.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TimeScaleZYX", std::to_string(headers.timeScale)},
        {"DurationFramesZYX", DoubleText(static_cast<double>(headers.duration))},
        {"DurationZYX", DoubleText(static_cast<double>(headers.duration) / headers.timeScale)},
        {"MovieWidthZYX", video[0].at("width")},
        {"MovieHeightZYX", video[0].at("height")},
        // Sound and the media types count enabled tracks; a time code counts, shown or not.
        {"MovieHasSoundTrackZYX", Truth(Has(headers, "soun", true))},
        {"MovieHasTimeCodeTrackZYX", Truth(Has(headers, "tmcd", false))},
        {"IsMediaTypeInMovieZYX(\"vide\")", Truth(Has(headers, "vide", true))},
        {"IsMediaTypeInMovieZYX(\"soun\")", Truth(Has(headers, "soun", true))},
        {"IsMediaTypeInMovieZYX(\"tmcd\")", Truth(Has(headers, "tmcd", true))},
        {"IsMediaTypeInMovieZYX(\"sbtl\")", Truth(Has(headers, "sbtl", true))},
        {"IsMediaTypeInMovieZYX(\"text\")", Truth(Has(headers, "text", true))},
    };
    std::vector<std::string> statements;
    std::vector<std::string> expected;
    for (const auto& [statement, result] : cases) {
        statements.push_back(statement);
        expected.push_back(Answer(statement, result));
    }
    EXPECT_EQ(RunStatements(path_, statements), expected);
}

struct Step {
    long time = 0;
    long duration = 0;
};

// The first frame, then one step at a time until the time is -1, as a user steps.
std::vector<Step> StepFromTheCommandLine(const fs::path& movie, std::size_t frames) {
    const std::string first = "NextInterestingVideoTimeZYX(t, d)";
    const std::string step = "NextInterestingVideoTimeWithFlagsZYX(16, t, d)";
    std::vector<std::string> statements = {first};
    statements.resize(frames + 2, step);
    std::vector<Step> steps;
    for (const std::string& line : RunStatements(movie, statements)) {
        Step found;
        const std::size_t t = line.find("; t = ");
        const std::size_t d = line.find("; d = ");
        if (line.find(" = true") == std::string::npos || t == std::string::npos ||
            d == std::string::npos) {
            ADD_FAILURE() << line;
            break;
        }
        found.time = std::stol(line.substr(t + 6));
        found.duration = std::stol(line.substr(d + 6));
        if (found.time == -1) {
            EXPECT_EQ(found.duration, 0);
            return steps;
        }
        steps.push_back(found);
    }
    ADD_FAILURE() << "stepping did not end with -1 after " << frames << " frames";
    return steps;
}

TEST_P(ForeignMovieFiles, SteppingVisitsTheFramesFfprobeDecodesUntilTheTimeIsMinusOne) {
    const foreign_test::MovieHeaderFacts headers = foreign_test::HeadersOf(path_);
    const std::vector<int64_t> expected =
        foreign_test::ExpectedStepTimes(GetParam(), path_, headers.timeScale);
    const std::vector<Step> steps = StepFromTheCommandLine(path_, expected.size());
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t index = 0; index < steps.size(); ++index) {
        EXPECT_NEAR(steps[index].time, expected[index], 1) << "frame " << index;
        EXPECT_GT(steps[index].duration, 0) << "frame " << index;
    }
}

// What ffprobe tells of each stream: codec, size, sound rate and channels, length and frames,
// and what else is asked for.
std::vector<movie_reading_test::ProbeRecord> StreamsOf(const fs::path& file,
                                                       const std::string& more,
                                                       const std::string& options) {
    return movie_reading_test::Probe(file, "stream",
                                     "codec_type,codec_name,codec_tag_string,width,height,"
                                     "sample_rate,channels,duration,nb_frames" +
                                         more,
                                     options);
}

struct SaveKind {
    const char* name;
    const char* flatten;
    // A movie saved without flattening points at the original's media, which ffprobe follows
    // only when told to.
    const char* probeOptions;
    // FFmpeg reads a time code's first sample from the movie's own file even when the track
    // refers to another, so only a flattened copy shows it.
    const char* moreStreamEntries;
};

const SaveKind kSaveKinds[] = {
    {"flattened", "true", "", ":stream_tags=timecode"},
    {"referring to the original", "false", "-enable_drefs 1", ""},
};

TEST_P(ForeignMovieFiles, ASavedCopyReadsInFfprobeAsTheOriginalDecodesAndStepsTheSame) {
    const zyx_test::TemporaryFolder scratch("foreign-saving");
    const fs::path& folder = scratch.Path();
    const std::vector<Step> original = StepFromTheCommandLine(path_, 200);
    for (const SaveKind& kind : kSaveKinds) {
        SCOPED_TRACE(kind.name);
        const fs::path copy = folder / (std::string(kind.flatten) + ".mov");
        const std::string save = "SaveZYX(\"" + copy.string() + "\", " + kind.flatten + ", false)";
        EXPECT_EQ(RunStatements(path_, {save}), std::vector<std::string>{Answer(save, "0")});
        ASSERT_TRUE(fs::exists(copy));
        EXPECT_EQ(StreamsOf(copy, kind.moreStreamEntries, kind.probeOptions),
                  StreamsOf(path_, kind.moreStreamEntries, ""));
        EXPECT_EQ(foreign_test::LengthAndMetadata(copy, kind.probeOptions),
                  foreign_test::LengthAndMetadata(path_));
        EXPECT_EQ(foreign_test::DecodedFrameCounts(copy, kind.probeOptions),
                  foreign_test::DecodedFrameCounts(path_));
        // The copy is a movie the plugin steps through as it did the original.
        const std::vector<Step> steps = StepFromTheCommandLine(copy, 200);
        ASSERT_EQ(steps.size(), original.size());
        for (std::size_t index = 0; index < steps.size(); ++index) {
            EXPECT_EQ(steps[index].time, original[index].time) << "frame " << index;
            EXPECT_EQ(steps[index].duration, original[index].duration) << "frame " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignMovieFiles, testing::ValuesIn(ForeignFiles()),
                         [](const testing::TestParamInfo<ForeignFile>& info) {
                             return foreign_test::TestNameOf(info.param);
                         });

// ffmpeg's 25 fps Motion JPEG with its edit replaced: frames 0-4 at half speed, frame 5 held for
// 300 ms (a dwell) and frames 10-19 at double speed. Stepping from the command line visits each
// frame where the edit's rate shows it and the dwell once, in the movie and in a flattened copy.
TEST(ForeignMovieFileEdits, StepsFollowEditRatesAndADwellThroughASave) {
    const fs::path source = foreign_test::SimpleMjpeg("160x120");
    const foreign_test::MovieHeaderFacts headers = foreign_test::HeadersOf(source);
    ASSERT_EQ(headers.timeScale, 1000u);
    ASSERT_EQ(headers.tracks.at(0).edits.at(0).at(1), 0u) << "the media plays from its start";
    constexpr uint32_t kFrame = 12800 / 25;  // ffmpeg's media scale for 25 fps
    const fs::path movie = foreign_test::DerivedFixture("edit-rates-and-dwell", {source}, [&] {
        return foreign_test::WithEditList(
            source,
            {{400, 0, 0x8000}, {300, 5 * kFrame + kFrame / 2, 0}, {200, 10 * kFrame, 0x20000}});
    });
    std::vector<Step> expected;
    for (long frame = 0; frame < 5; ++frame) {
        expected.push_back({frame * 80, 80});  // 40 ms frames, twice as long
    }
    expected.push_back({400, 300});
    for (long frame = 0; frame < 10; ++frame) {
        expected.push_back({700 + frame * 20, 20});
    }
    const zyx_test::TemporaryFolder scratch("foreign-edit-rates");
    const fs::path copy = scratch.Path() / "flattened.mov";
    const std::string save = "SaveZYX(\"" + copy.string() + "\", true, false)";
    EXPECT_EQ(RunStatements(movie, {save}), std::vector<std::string>{Answer(save, "0")});
    for (const fs::path& file : {movie, copy}) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<Step> steps = StepFromTheCommandLine(file, expected.size());
        ASSERT_EQ(steps.size(), expected.size());
        for (std::size_t index = 0; index < steps.size(); ++index) {
            EXPECT_EQ(steps[index].time, expected[index].time) << "step " << index;
            EXPECT_EQ(steps[index].duration, expected[index].duration) << "step " << index;
        }
        // Backward from inside the dwell: the held frame, the whole dwell long.
        const std::string back = "NextInterestingVideoTimeZYX(t, d, -1.0)";
        EXPECT_EQ(RunStatements(file, {"t = 550", back}),
                  std::vector<std::string>({"t = 550", back + " = true ; t = 400 ; d = 300"}));
    }
}

}  // namespace
