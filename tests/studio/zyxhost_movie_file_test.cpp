// zyxhost from outside on movie files made with ffmpeg: the statements of its contract run on
// the fixture plugin and the real one, what it prints and writes, scripts, and the exit status
// of runs that cannot start.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_reading.h"
#include "movie_file_fixtures.h"
#include "platform/studio/engine_errors.h"
#include "platform/studio/host.h"
#include "studio_support.h"
#include "tests/temporary_folder.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

using studio_test::Lines;
using studio_test::RunZyxhost;
using studio_test::ToolInput;
using studio_test::ToolRun;

// A path as a JSON string holds it: a Windows folder's backslashes doubled.
std::string JsonEscaped(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return escaped;
}

class ZyxhostOnMovieFiles : public testing::Test {
  protected:
    void SetUp() override { movie_ = studio_test::TestPatternMovie(); }

    // zyxhost on the fixture plugin and the test movie, pictures into the test's folder.
    ToolRun RunOnFixture(std::vector<std::string> statements, std::vector<std::string> options = {},
                         const ToolInput& input = {}) {
        std::vector<std::string> arguments = {"--plugin", studio_test::FixturePluginPath(),
                                              "--pictures", folder_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(movie_);
        arguments.insert(arguments.end(), statements.begin(), statements.end());
        return RunZyxhost(arguments, input);
    }

    std::vector<std::string> FilesWritten() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const zyx_test::TemporaryFolder scratch_{"zyxhost-files"};
    const std::string folder_ = scratch_.Path().string();
    std::string movie_;
};

TEST_F(ZyxhostOnMovieFiles, EveryStatementFormPrintsItsLine) {
    const std::string other = studio_test::SecondMovie();
    ToolRun run = RunOnFixture({"DigitsZYX(1, 2, 3)",
                                "digitszyx(0, 0, &hFFFFFFFF)",
                                "QuotientZYX(1, 10000)",
                                "QuotientZYX(100, 1)",
                                "QuotientZYX(-0.0, 1)",
                                "QuotientZYX(0, 0)",
                                "BooleanByteZYX(TRUE)",
                                "TextLengthZYX(\"\")",
                                "EchoZYX(\"a\"\"b\")",
                                "i = 7",
                                "SwapZYX(i, d)",
                                "LevelZYX = 5",
                                "levelzyx",
                                "PickZYX(1)",
                                "PickZYX(1, 2)",
                                "HasMovieZYX(\"" + other + "\")",
                                "HasMovieZYX(nil)",
                                "RaiseZYX(\"boom\")",
                                "wait(100)",
                                "g = gworld(8, 6)",
                                "PaintZYX(g, 0, 0, &hFF0000FF)",
                                "MakePictureZYX(2, 2)"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> expected = {
        "DigitsZYX(1, 2, 3) = 123",
        "digitszyx(0, 0, &hFFFFFFFF) = -1",
        "QuotientZYX(1, 10000) = 1e-04",
        "QuotientZYX(100, 1) = 100.0",
        "QuotientZYX(-0.0, 1) = -0.0",
        "QuotientZYX(0, 0) = nan",
        "BooleanByteZYX(TRUE) = 1",
        "TextLengthZYX(\"\") = -1",
        "EchoZYX(\"a\"\"b\") = \"a\"\"b\"",
        "i = 7",
        "SwapZYX(i, d) ; i = 0 ; d = 7.0",
        "LevelZYX = 5",
        "levelzyx = 5",
        "PickZYX(1) = 1001",
        "PickZYX(1, 2) = 2127",
        "HasMovieZYX(\"" + other + "\") = true",
        "HasMovieZYX(nil) = false",
        "RaiseZYX(\"boom\") ; raised UnsupportedOperationException \"boom\" 7",
        "wait(100)",
        "g = gworld(8, 6) ; gworld 8x6 " + folder_ + "/020-g.bmp",
        "PaintZYX(g, 0, 0, &hFF0000FF) = 0 ; gworld 8x6 " + folder_ + "/021-g.bmp",
        "MakePictureZYX(2, 2) = picture 2x2 " + folder_ + "/022-picture.bmp",
    };
    EXPECT_EQ(Lines(run.out), expected);
    std::optional<studio_test::BmpImage> painted = studio_test::ReadBmp(folder_ + "/021-g.bmp");
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->PixelAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(painted->PixelAt(7, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(studio_test::ReadBmp(folder_ + "/022-picture.bmp"));
}

TEST_F(ZyxhostOnMovieFiles, JsonGivesOneObjectPerStatement) {
    ToolRun run = RunOnFixture({"NothingZYX", "QuotientZYX(-1, 0)", "SwapZYX(i, d)",
                                "RaiseZYX(\"no\")", "w = gworld(3, 2)", "EchoZYX(\"caf\xE9\")"},
                               {"--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> expected = {
        R"j({"statement": "NothingZYX", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": []})j",
        R"j({"statement": "QuotientZYX(-1, 0)", "result": "-inf", "byref": {}, "raised": null, "picture": null, "gworld": []})j",
        R"j({"statement": "SwapZYX(i, d)", "result": null, "byref": {"i": 0, "d": 0.0}, "raised": null, "picture": null, "gworld": []})j",
        R"j({"statement": "RaiseZYX(\"no\")", "result": null, "byref": {}, "raised": {"class": "UnsupportedOperationException", "message": "no", "error": 7}, "picture": null, "gworld": []})j",
        "{\"statement\": \"w = gworld(3, 2)\", \"result\": null, \"byref\": {}, \"raised\": null, "
        "\"picture\": null, \"gworld\": [{\"var\": \"w\", \"width\": 3, \"height\": 2, \"path\": "
        "\"" +
            JsonEscaped(folder_) + "/005-w.bmp\"}]}",
        // A byte that is not UTF-8 goes as the character of its value.
        R"j({"statement": "EchoZYX(\"caf\u00e9\")", "result": "caf\u00e9", "byref": {}, "raised": null, "picture": null, "gworld": []})j",
    };
    EXPECT_EQ(Lines(run.out), expected);
}

TEST_F(ZyxhostOnMovieFiles, ScriptsFollowTheCommandLineStandardInputIncluded) {
    const std::string script = folder_ + "/script.txt";
    std::ofstream(script) << "' set up\n\nLevelZYX = 3\n   DigitsZYX(LevelZYXVar, 0, 0)  \n";
    ToolRun run = RunOnFixture({"LevelZYXVar = 4"}, {"--script", script, "--script", "-"},
                               ToolInput{"LEVELZYX\r\n' done\n", ""});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{"LevelZYXVar = 4", "LevelZYX = 3",
                                        "DigitsZYX(LevelZYXVar, 0, 0) = 400", "LEVELZYX = 3"}));
}

TEST_F(ZyxhostOnMovieFiles, PicturesGoToTheCurrentFolderByDefault) {
    ToolRun run = RunZyxhost({"--plugin", studio_test::FixturePluginPath(), movie_,
                              "g = gworld(2, 2)", "MakePictureZYX(1, 1)"},
                             ToolInput{"", folder_});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{"g = gworld(2, 2) ; gworld 2x2 ./001-g.bmp",
                                        "MakePictureZYX(1, 1) = picture 1x1 ./002-picture.bmp"}));
    EXPECT_EQ(FilesWritten(), (std::vector<std::string>{"001-g.bmp", "002-picture.bmp"}));
}

TEST_F(ZyxhostOnMovieFiles, ARunGivesTheSameOutputEveryTime) {
    const std::vector<std::string> statements = {
        "wait(250)", "g = gworld(16, 12)",   "ShowMovieGWorldZYX(g)", "wait(500)", "MovieWidthZYX",
        "TimeZYX",   "DrawMovieGWorldZYX(g)"};
    std::vector<std::string> outputs;
    std::vector<std::string> worlds;
    for (int round = 0; round < 2; ++round) {
        ToolRun run =
            RunZyxhost({"--pictures", folder_, movie_, statements[0], statements[1], statements[2],
                        statements[3], statements[4], statements[5], statements[6]});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Lines(run.out).size(), statements.size()) << run.out;
        outputs.push_back(run.out);
        worlds.push_back(studio_test::ReadWholeFile(folder_ + "/007-g.bmp"));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_FALSE(worlds[0].empty());
    EXPECT_EQ(worlds[0], worlds[1]);
}

TEST_F(ZyxhostOnMovieFiles, TheRealPluginsGuardAndFrameResults) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> statements;
        std::vector<std::string> lines;
    };
    const std::string raised =
        " ; raised UnsupportedOperationException \"QuickTime not available\" 0";
    const Case cases[] = {
        {{"--host-version", "2014"},
         {"DurationZYX", "GetActiveSegmentZYX(a, b)", "a = 1.5", "GetActiveSegmentZYX(a, b)",
          "PosterPictureZYX", "LoopingZYX = 1"},
         {"DurationZYX" + raised + " = 0.0",
          "GetActiveSegmentZYX(a, b)" + raised + " ; a = 0.0 ; b = 0.0", "a = 1.5",
          "GetActiveSegmentZYX(a, b)" + raised + " ; a = 1.5 ; b = 0.0",
          "PosterPictureZYX" + raised + " = nil", "LoopingZYX = 1" + raised}},
        {{"--without", "getMovieMovie"},
         {"TimeZYX", "DrawMovieGWorldZYX(0)", "DrawMovieGWorldZYX(5)", "GetActiveSegmentZYX(a, b)"},
         {"TimeZYX = -1", "DrawMovieGWorldZYX(0) = -1", "DrawMovieGWorldZYX(5) = -2",
          "GetActiveSegmentZYX(a, b) ; a = 0.0 ; b = 0.0"}},
        {{"--host-version", "none"},
         {"DrawMovieZYX(1)", "DrawMovieZYX(nil)", "drawmovieintorectzyx(\"\", 0, 0, 10, 10)"},
         {"DrawMovieZYX(1) = -1", "DrawMovieZYX(nil) = -1",
          "drawmovieintorectzyx(\"\", 0, 0, 10, 10) = -1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(movie_);
        arguments.insert(arguments.end(), c.statements.begin(), c.statements.end());
        ToolRun run = RunZyxhost(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Lines(run.out), c.lines);
    }
}

TEST_F(ZyxhostOnMovieFiles, StatementsThatCannotRunExitWithTwoBeforeAnyRuns) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"NoSuchZYX"}, "statement 2 (NoSuchZYX): no method named NoSuchZYX"},
        {{"DigitsZYX(1, 2)"}, "statement 2 (DigitsZYX(1, 2)): DigitsZYX takes 3 arguments, not 2"},
        {{"TextLengthZYX(1.5)"},
         "statement 2 (TextLengthZYX(1.5)): argument 1 (text) of TextLengthZYX takes a string, not "
         "a double"},
        {{"x = 1", "x = true"},
         "statement 3 (x = true): x holds an integer; it cannot take a boolean"},
        {{"DigitsZYX(1,, 2)"}, "statement 2 (DigitsZYX(1,, 2)): expected a value at column 13"},
        {{"HasMovieZYX(\"" + folder_ + "/none.mov\")"},
         "statement 2 (HasMovieZYX(\"" + folder_ +
             "/none.mov\")): argument 1 (other) of "
             "HasMovieZYX: cannot open the movie file " +
             folder_ + "/none.mov: error -43 (fnfErr)"},
    };
    for (const auto& [statements, message] : cases) {
        std::vector<std::string> all = {"g = gworld(1, 1)"};
        all.insert(all.end(), statements.begin(), statements.end());
        ToolRun run = RunOnFixture(all);
        EXPECT_EQ(run.exitCode, 2) << message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "zyxhost: " + message + "\n");
        EXPECT_TRUE(FilesWritten().empty()) << message;  // not even the first statement ran
    }
}

TEST_F(ZyxhostOnMovieFiles, AMovieFileThatCannotBeOpenedExitsWithTwoAndTheEnginesError) {
    const std::string text = folder_ + "/notes.txt";
    std::ofstream(text) << "not a movie at all\n";
    const std::string empty = folder_ + "/empty.mov";
    std::ofstream{empty};
    for (const std::string& path : {folder_ + "/missing.mov", text, empty, folder_}) {
        Host host;
        OSErr error = noErr;
        EXPECT_EQ(host.NewMovieObjectFromFile(path, &error), nullptr) << path;
        ASSERT_NE(error, noErr) << path;
        ToolRun run = RunZyxhost({path, "PlayZYX"});
        EXPECT_EQ(run.exitCode, 2) << path;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "zyxhost: cannot open the movie file " + path + ": " +
                               DescribeMovieFileError(error) + "\n");
        EXPECT_NE(EngineErrorName(error), "") << DescribeEngineError(error);
    }
}

// One line of --atoms: its depth, the atom's name, offset and size, and the rest.
struct TreeLine {
    std::size_t depth = 0;
    std::string name;
    uint64_t offset = 0;
    uint64_t size = 0;
    std::string use;  // ": read"
};

std::vector<TreeLine> TreeLines(const std::string& out) {
    std::vector<TreeLine> lines;
    for (const std::string& text : Lines(out)) {
        TreeLine line;
        const std::size_t start = text.find_first_not_of(' ');
        line.depth = start / 2;
        std::istringstream fields(text.substr(start));
        std::string word;
        fields >> line.name >> word >> line.offset >> word >> word >> line.size;
        std::getline(fields, line.use);
        lines.push_back(line);
    }
    return lines;
}

uint32_t Load32(const std::string& bytes, uint64_t at) {
    uint32_t value = 0;
    for (uint64_t index = at; index < at + 4; ++index) {
        value = value << 8 | static_cast<uint8_t>(bytes[index]);
    }
    return value;
}

// The tree of a good file names each atom at its own offset and size; a damaged copy exits with
// 2 and marks the atom it was refused at, and a run of statements on it says where.
TEST_F(ZyxhostOnMovieFiles, AtomsShowTheTreeAndWhereADamagedMovieWasRefused) {
    const std::string bytes = studio_test::ReadWholeFile(movie_);
    ToolRun good = RunZyxhost({"--atoms", movie_});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.err, "");
    const std::vector<TreeLine> lines = TreeLines(good.out);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> steps;  // from the top level to the line's atom
    std::string sizesAt;
    uint64_t sizesOffset = 0;
    for (const TreeLine& line : lines) {
        SCOPED_TRACE(line.name + " at " + std::to_string(line.offset));
        ASSERT_LE(line.offset + 8, bytes.size());
        EXPECT_EQ(Load32(bytes, line.offset), line.size);
        EXPECT_EQ(bytes.substr(line.offset + 4, 4), line.name.substr(0, 4));
        ASSERT_LE(line.depth, steps.size());
        steps.resize(line.depth);
        steps.push_back(line.name);
        if (line.name == "stsz") {
            sizesOffset = line.offset;
            for (const std::string& step : steps) {
                sizesAt += (sizesAt.empty() ? "" : "/") + step;
            }
        }
    }
    EXPECT_EQ(lines.front().use, ": passed over") << "ftyp";
    ASSERT_EQ(sizesAt, "moov/trak/mdia/minf/stbl/stsz");

    // A sample count that the table cannot hold.
    std::string damaged = bytes;
    damaged.replace(sizesOffset + 16, 4, "\xFF\xFF\xFF\xFF");
    const std::string path = folder_ + "/damaged.mov";
    std::ofstream(path, std::ios::binary) << damaged;
    const std::string message = "zyxhost: cannot open the movie file " + path +
                                ": error -2002 (badPublicMovieAtom) at " + sizesAt + "\n";
    ToolRun refused = RunZyxhost({"--atoms", path});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, message);
    const std::vector<TreeLine> refusedLines = TreeLines(refused.out);
    ASSERT_FALSE(refusedLines.empty());
    EXPECT_EQ(refusedLines.back().name, "stsz") << "the reading stopped there";
    EXPECT_EQ(refusedLines.back().use, ": refused, error -2002 (badPublicMovieAtom)");
    ToolRun run = RunZyxhost({path, "PlayZYX"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message);
}

}  // namespace
}  // namespace studio
