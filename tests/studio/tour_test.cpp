// The README's tour (scripts/tour.sh) against the built tree: it succeeds, reports what the
// plugin found in the sample movie, and the pictures it writes are the sample's test pattern.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "bmp_reading.h"
#include "tests/temporary_folder.h"
#include "zyxhost_runner.h"

namespace {

using studio_test::ReadBmp;
using studio_test::ShellQuoted;

struct TourRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::filesystem::path BuildTree() {
    const char* bin = std::getenv("ZYX_BIN_DIR");
    return std::filesystem::path(bin != nullptr ? bin : ZYX_BIN_DIR).parent_path();
}

// The tour writes into `out`; its standard error goes to `errPath`.
TourRun RunTour(const std::filesystem::path& build, const std::filesystem::path& out,
                const std::filesystem::path& errPath) {
    const std::string command = "bash " +
                                ShellQuoted(std::string(ZYX_SOURCE_DIR) + "/scripts/tour.sh") +
                                " " + ShellQuoted(build.string()) + " " +
                                ShellQuoted(out.string()) + " 2>" + ShellQuoted(errPath.string());
    TourRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = studio_test::ReadWholeFile(errPath.string());
    return run;
}

// The tour's facts by section: a heading line, then "  LABEL          VALUE" lines.
using Facts = std::map<std::string, std::map<std::string, std::string>>;

Facts ReadFacts(const std::string& out) {
    constexpr std::size_t kLabelWidth = 14;
    Facts facts;
    std::istringstream lines(out);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            continue;
        }
        if (line[0] != ' ') {
            section = line;
            continue;
        }
        if (line.size() <= 2 + kLabelWidth + 1) {
            continue;
        }
        std::string label = line.substr(2, kLabelWidth);
        label.erase(label.find_last_not_of(' ') + 1);
        facts[section][label] = line.substr(2 + kLabelWidth + 1);
    }
    return facts;
}

class TourTest : public testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(folder_); }

    zyx_test::TemporaryFolder scratch_{"tour-test"};
    std::filesystem::path folder_ = scratch_.Path() / "out";
    std::filesystem::path errPath_ = scratch_.Path() / "stderr.txt";
};

const struct {
    const char* section;
    const char* label;
    const char* value;
} kFacts[] = {
    {"Time", "duration", "4.0 s (2400 units at 600 a second)"},
    {"Time", "poster time", "2.0 s (1200 units)"},
    {"Time", "size", "160 x 120"},
    {"Tracks", "video", "yes  (IsMediaTypeInMovieZYX \"vide\")"},
    {"Tracks", "text", "no  (IsMediaTypeInMovieZYX \"text\")"},
    {"Tracks", "kinds", "3: video, sound, time code"},
    {"Tracks", "sound track", "yes  (MovieHasSoundTrackZYX)"},
    {"Looping", "at open", "none (2)"},
    {"Looping", "set to 1", "read back: palindrome, back and forth (1)"},
    {"Stepping through the video", "frame 1", "0.0 s  (at 0, lasting 60 units)"},
    {"Stepping through the video", "frame 2", "0.1 s  (at 60, lasting 60 units)"},
    {"Stepping through the video", "frame 6", "0.5 s  (at 300, lasting 60 units)"},
    {"Flattened copy (SaveZYX with Flatten true), reopened", "duration", "4.0 s (at 600 a second)"},
    {"Flattened copy (SaveZYX with Flatten true), reopened", "kinds", "3: video, sound, time code"},
    {"Flattened copy (SaveZYX with Flatten true), reopened", "looping",
     "palindrome, back and forth (1)"},
};

TEST_F(TourTest, ReportsWhatThePluginFindsInTheSample) {
    const TourRun run = RunTour(BuildTree(), folder_, errPath_);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const Facts facts = ReadFacts(run.out);
    for (const auto& expected : kFacts) {
        const auto section = facts.find(expected.section);
        ASSERT_NE(section, facts.end()) << expected.section << "\n" << run.out;
        const auto fact = section->second.find(expected.label);
        ASSERT_NE(fact, section->second.end()) << expected.label << "\n" << run.out;
        EXPECT_EQ(fact->second, expected.value) << expected.section;
    }
    // Six frames stepped, no more.
    EXPECT_EQ(facts.at("Stepping through the video").size(), 6u);
    const std::string copy = (folder_ / "sample-flattened.mov").string();
    EXPECT_EQ(
        facts.at("Flattened copy (SaveZYX with Flatten true), reopened").at("file").rfind(copy, 0),
        0u);
}

// The poster (2 s) and the frame at 1.5 s: colour bars across the top, the box along the band
// at the place of frames 20 and 15.
TEST_F(TourTest, PicturesAreTheTestPatternAtTheirTimes) {
    const TourRun run = RunTour(BuildTree(), folder_, errPath_);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const struct {
        const char* file;
        int boxLeft;
    } kPictures[] = {{"poster.bmp", 51}, {"frame-at-1.5s.bmp", 38}};
    const uint32_t kBars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                              0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (const auto& picture : kPictures) {
        SCOPED_TRACE(picture.file);
        const std::string path = (folder_ / "pictures" / picture.file).string();
        EXPECT_NE(run.out.find(path), std::string::npos) << run.out;
        const auto image = ReadBmp(path);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width, 160);
        ASSERT_EQ(image->height, 120);
        auto rgb = [&](int x, int y) { return image->PixelAt(x, y) & 0xFFFFFF; };
        for (int bar = 0; bar < 8; ++bar) {
            EXPECT_EQ(rgb(bar * 20 + 10, 40), kBars[bar]) << "bar " << bar;
        }
        EXPECT_EQ(rgb(picture.boxLeft + 1, 91), 0xFF8000u);
        EXPECT_EQ(rgb(picture.boxLeft + 18, 108), 0xFF8000u);
        EXPECT_EQ(rgb(picture.boxLeft - 1, 100), 0x202020u);
        EXPECT_EQ(rgb(picture.boxLeft + 20, 100), 0x202020u);
    }
}

TEST_F(TourTest, FlattenedCopyHoldsTheThreeStreamsForFfprobe) {
    const TourRun run = RunTour(BuildTree(), folder_, errPath_);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string command =
        "ffprobe -v error -show_entries stream=codec_type,codec_tag_string -of csv=p=0 " +
        ShellQuoted((folder_ / "sample-flattened.mov").string()) + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string streams;
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        streams.append(buffer, got);
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(streams, "video,raw \naudio,twos\ndata,tmcd\n");
}

// The tour stops with a message, and a failing status, when it cannot do what it shows.
TEST_F(TourTest, FailsWithAMessageWhenItCannotRun) {
    const std::filesystem::path emptyBuild = folder_ / "empty-build";
    std::filesystem::create_directories(emptyBuild / "bin");
    const struct {
        const char* name;
        std::filesystem::path build;
        std::filesystem::path out;
        const char* message;
    } kCases[] = {
        {"a tree without the tools", emptyBuild, folder_ / "out", "zyxhost is missing"},
        {"an output folder with a double quote", BuildTree(), folder_ / "say \"cheese\"",
         "cannot hold a double quote"},
    };
    for (const auto& failing : kCases) {
        SCOPED_TRACE(failing.name);
        const TourRun run = RunTour(failing.build, failing.out, errPath_);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(failing.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(failing.out / "sample.mov"));
    }
}

}  // namespace
