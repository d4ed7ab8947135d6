// zyxhost's statements run through the library on the host's fixture plugin and a movie made in
// memory: every statement form and value, what is printed, the files written, and the check
// that stops a run before it starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_reading.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/studio/host.h"
#include "platform/studio/zyxhost_run.h"
#include "studio_support.h"
#include "tests/temporary_folder.h"

namespace studio {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct RunResult {
    bool prepared = false;
    bool ran = false;
    std::vector<std::string> lines;
    std::string error;
};

class ZyxhostSession : public testing::Test {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        HostOptions options;
        options.pluginPath = studio_test::FixturePluginPath();
        host_ = std::make_unique<Host>(options);
        ASSERT_TRUE(host_->Load());
        movie_ = NewMovie(newMovieActive);
        ASSERT_NE(movie_, nullptr);
        ledgerBefore_ = host_->ledger();
    }

    void TearDown() override {
        for (Movie opened : openedMovies_) {
            DisposeMovie(opened);
        }
        DisposeMovie(movie_);
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }

    // Prepares and runs the statements in a session of their own on the test's movie; every
    // reference the run made is gone afterwards. Without a stream for warnings the host must
    // have noticed nothing wrong.
    RunResult Run(const std::vector<std::string>& statements, bool json = false,
                  std::ostream* warnings = nullptr) {
        SessionOptions options;
        options.picturesFolder = folder_;
        options.json = json;
        options.warnings = warnings;
        options.openMovie = [this](const std::string& path, OSErr* error) {
            return OpenMovie(path, error);
        };
        std::ostringstream out;
        RunResult result;
        {
            Session session(*host_, host_->NewMovieObject(movie_), options);
            result.prepared = session.Prepare(statements, &result.error);
            result.ran = result.prepared && session.Run(out, &result.error);
        }
        result.lines = Lines(out.str());
        EXPECT_EQ(host_->ledger(), ledgerBefore_) << Describe(host_->ledger());
        if (warnings == nullptr) {
            EXPECT_TRUE(host_->faults().empty()) << host_->faults().front();
        }
        return result;
    }

    // Movie files for movie parameters, without files: a name in failingFiles_ fails with its
    // error; any other gives a movie made in memory.
    Object* OpenMovie(const std::string& path, OSErr* error) {
        openRequests_.push_back(path);
        auto failing = failingFiles_.find(path);
        if (failing != failingFiles_.end()) {
            *error = failing->second;
            return nullptr;
        }
        openedMovies_.push_back(NewMovie(newMovieActive));
        *error = noErr;
        return host_->NewMovieObject(openedMovies_.back());
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // The expected lines with {dir} standing for the pictures folder.
    // The lines with {dir} standing for the folder; inside JSON strings its backslashes (a
    // Windows folder has them) are escaped.
    std::vector<std::string> InFolder(std::vector<std::string> lines, bool json = false) const {
        std::string folder;
        for (char c : folder_) {
            folder += json && c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        for (std::string& line : lines) {
            for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;) {
                line.replace(at, 5, folder);
            }
        }
        return lines;
    }

    int NothingCalls() const {
        auto count = reinterpret_cast<int32_t (*)()>(host_->PluginSymbol("FixtureNothingCalls"));
        return count != nullptr ? count() : -1;
    }

    const zyx_test::TemporaryFolder scratch_{"zyxhost-session"};
    std::string folder_ = scratch_.Path().string();
    std::unique_ptr<Host> host_;
    Movie movie_ = nullptr;
    Ledger ledgerBefore_;
    std::map<std::string, OSErr> failingFiles_;
    std::vector<std::string> openRequests_;
    std::vector<Movie> openedMovies_;
};

struct LinesCase {
    const char* what;
    std::vector<std::string> statements;
    std::vector<std::string> lines;
};

TEST_F(ZyxhostSession, EveryFormPrintsItsLine) {
    const std::string somePath = std::filesystem::absolute("some file.mov").string();
    const LinesCase cases[] = {
        {"integers",
         {"DigitsZYX(1, 2, 3)", "DigitsZYX(-1,0,0)", "DigitsZYX(0, 0, -2147483648)"},
         {"DigitsZYX(1, 2, 3) = 123", "DigitsZYX(-1,0,0) = -100",
          "DigitsZYX(0, 0, -2147483648) = -2147483648"}},
        {"&h patterns",
         {"DigitsZYX(0, 0, &h10)", "DigitsZYX(0, 0, &hFFFFFFFF)", "DigitsZYX(0, 0, &h80000000)",
          "LevelZYX = &hFFFFFFFE", "LevelZYX"},
         {"DigitsZYX(0, 0, &h10) = 16", "DigitsZYX(0, 0, &hFFFFFFFF) = -1",
          "DigitsZYX(0, 0, &h80000000) = -2147483648", "LevelZYX = &hFFFFFFFE", "LevelZYX = -2"}},
        {"doubles as printed",
         {"QuotientZYX(3, 2)", "QuotientZYX(100, 1)", "QuotientZYX(1, 10000)",
          "QuotientZYX(-0.0, 1)", "QuotientZYX(1, 0)", "QuotientZYX(-1, 0)", "QuotientZYX(0, 0)",
          "QuotientZYX(2e-3, 1)", "QuotientZYX(1e20, 1)", "QuotientZYX(1, 3)",
          "MixZYX(1, 2.5, true, .25)"},
         {"QuotientZYX(3, 2) = 1.5", "QuotientZYX(100, 1) = 100.0", "QuotientZYX(1, 10000) = 1e-04",
          "QuotientZYX(-0.0, 1) = -0.0", "QuotientZYX(1, 0) = inf", "QuotientZYX(-1, 0) = -inf",
          "QuotientZYX(0, 0) = nan", "QuotientZYX(2e-3, 1) = 0.002", "QuotientZYX(1e20, 1) = 1e+20",
          "QuotientZYX(1, 3) = 0.3333333333333333", "MixZYX(1, 2.5, true, .25) = 1002501.25"}},
        {"booleans, as one byte",
         {"BooleanByteZYX(true)", "BooleanByteZYX(FALSE)", "RawBooleanZYX(2)", "RawBooleanZYX(256)",
          "FlagZYX = True", "FlagZYX"},
         {"BooleanByteZYX(true) = 1", "BooleanByteZYX(FALSE) = 0", "RawBooleanZYX(2) = true",
          "RawBooleanZYX(256) = false", "FlagZYX = True", "FlagZYX = true"}},
        {"strings and nil",
         {"TextLengthZYX(\"abc\")", "TextLengthZYX(\"\")", "TextLengthZYX(nil)",
          "TextByteZYX(\"a\"\"b\", 1)", "EchoZYX(\"x\"\"y\")", "EchoZYX(\"\")"},
         {"TextLengthZYX(\"abc\") = 3", "TextLengthZYX(\"\") = -1", "TextLengthZYX(nil) = -1",
          "TextByteZYX(\"a\"\"b\", 1) = 34", "EchoZYX(\"x\"\"y\") = \"x\"\"y\"",
          "EchoZYX(\"\") = nil"}},
        {"objects from values",
         {"IsNilGraphicsZYX(nil)", "IsNilGraphicsZYX(\"\")", "IsNilGraphicsZYX(0)",
          "IsNilGraphicsZYX(\"x\")", "HasMovieZYX(nil)", "HasMovieZYX(\"\")",
          "PathLengthZYX(\"some file.mov\")", "SameMovieZYX(nil)"},
         {"IsNilGraphicsZYX(nil) = true", "IsNilGraphicsZYX(\"\") = true",
          "IsNilGraphicsZYX(0) = false", "IsNilGraphicsZYX(\"x\") = false",
          "HasMovieZYX(nil) = false", "HasMovieZYX(\"\") = false",
          "PathLengthZYX(\"some file.mov\") = " + std::to_string(somePath.size()),
          "SameMovieZYX(nil) = false"}},
        {"variables and byref",
         {"i = 7", "d = 2.5", "SwapZYX(i, d)", "SwapZYX(I, D)", "SwapZYX(fresh, other)",
          "DigitsZYX(i, I, fresh)"},
         {"i = 7", "d = 2.5", "SwapZYX(i, d) ; i = 2 ; d = 7.0", "SwapZYX(I, D) ; I = 7 ; D = 2.0",
          "SwapZYX(fresh, other) ; fresh = 0 ; other = 0.0", "DigitsZYX(i, I, fresh) = 770"}},
        {"variables of every type",
         {"n = 3", "QuotientZYX(n, 2)", "x = 1.5", "x = 2", "QuotientZYX(x, 1)", "s = \"abcd\"",
          "t = s", "s = nil", "TextLengthZYX(t)", "TextLengthZYX(s)", "b = true",
          "BooleanByteZYX(b)", "m = n", "DigitsZYX(m, 0, 0)"},
         {"n = 3", "QuotientZYX(n, 2) = 1.5", "x = 1.5", "x = 2", "QuotientZYX(x, 1) = 2.0",
          "s = \"abcd\"", "t = s", "s = nil", "TextLengthZYX(t) = 4", "TextLengthZYX(s) = -1",
          "b = true", "BooleanByteZYX(b) = 1", "m = n", "DigitsZYX(m, 0, 0) = 300"}},
        {"computed properties",
         {"LevelZYX = 42", "LevelZYX", "levelzyx = -7", "LEVELZYX()", "RatioZYX = 2", "RatioZYX",
          "r = 0.25", "RatioZYX = r", "RatioZYX"},
         {"LevelZYX = 42", "LevelZYX = 42", "levelzyx = -7", "LEVELZYX() = -7", "RatioZYX = 2",
          "RatioZYX = 2.0", "r = 0.25", "RatioZYX = r", "RatioZYX = 0.25"}},
        {"overloads by argument count",
         {"PickZYX(5)", "PickZYX(1, 2)", "PickZYX(1, 2, 3)"},
         {"PickZYX(5) = 1005", "PickZYX(1, 2) = 2127", "PickZYX(1, 2, 3) = 2123"}},
        {"defaults the host supplies",
         {"DefaultsZYX", "DefaultsZYX(1)", "DefaultsZYX(1, false, 0, \"\")"},
         {"DefaultsZYX = 3026255.0", "DefaultsZYX(1) = 3026001.0",
          "DefaultsZYX(1, false, 0, \"\") = 1.0"}},
        {"names in any case",
         {"digitszyx(1, 2, 3)", "NOTHINGZYX", "v = TRUE", "booleanbytezyx(V)"},
         {"digitszyx(1, 2, 3) = 123", "NOTHINGZYX", "v = TRUE", "booleanbytezyx(V) = 1"}},
        {"raised exceptions",
         {"RaiseZYX(\"boom\")", "RaiseZYX(\"say \"\"hi\"\"\")"},
         {"RaiseZYX(\"boom\") ; raised UnsupportedOperationException \"boom\" 7",
          "RaiseZYX(\"say \"\"hi\"\"\") ; raised UnsupportedOperationException \"say \"\"hi\"\"\" "
          "7"}},
        {"waiting", {"wait(0)", "wait(40)"}, {"wait(0)", "wait(40)"}},
        {"graphics worlds",
         {"g = gworld(4, 3)", "PaintZYX(g, 1, 0, &hFF102030)", "PaintZYX(0, 0, 0, 0)", "h = g",
          "DigitsZYX(0, 0, 0)", "IsNilGraphicsZYX(g)"},
         {"g = gworld(4, 3) ; gworld 4x3 {dir}/001-g.bmp",
          "PaintZYX(g, 1, 0, &hFF102030) = 0 ; gworld 4x3 {dir}/002-g.bmp",
          "PaintZYX(0, 0, 0, 0) = -1",
          "h = g ; gworld 4x3 {dir}/004-g.bmp ; gworld 4x3 {dir}/004-h.bmp",
          "DigitsZYX(0, 0, 0) = 0", "IsNilGraphicsZYX(g) = false ; gworld 4x3 {dir}/006-g.bmp"}},
        {"pictures",
         {"MakePictureZYX(3, 2)"},
         {"MakePictureZYX(3, 2) = picture 3x2 {dir}/001-picture.bmp"}},
    };
    for (const LinesCase& c : cases) {
        RunResult result = Run(c.statements);
        EXPECT_TRUE(result.ran) << c.what << ": " << result.error;
        EXPECT_EQ(result.lines, InFolder(c.lines)) << c.what;
    }
}

TEST_F(ZyxhostSession, JsonCarriesEveryPart) {
    const LinesCase cases[] = {
        {"an integer",
         {"DigitsZYX(1, 2, 3)"},
         {R"j({"statement": "DigitsZYX(1, 2, 3)", "result": 123, "byref": {}, "raised": null, "picture": null, "gworld": []})j"}},
        {"doubles JSON cannot hold, and one it can",
         {"QuotientZYX(1, 0)", "QuotientZYX(0, 0)", "QuotientZYX(1, 10000)"},
         {R"j({"statement": "QuotientZYX(1, 0)", "result": "inf", "byref": {}, "raised": null, "picture": null, "gworld": []})j",
          R"j({"statement": "QuotientZYX(0, 0)", "result": "nan", "byref": {}, "raised": null, "picture": null, "gworld": []})j",
          R"j({"statement": "QuotientZYX(1, 10000)", "result": 1e-04, "byref": {}, "raised": null, "picture": null, "gworld": []})j"}},
        {"no result, a boolean, nil and text",
         {"NothingZYX", "FlagZYX", "EchoZYX(nil)", "EchoZYX(\"q\"\"q\")"},
         {R"j({"statement": "NothingZYX", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": []})j",
          R"j({"statement": "FlagZYX", "result": false, "byref": {}, "raised": null, "picture": null, "gworld": []})j",
          R"j({"statement": "EchoZYX(nil)", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": []})j",
          R"j({"statement": "EchoZYX(\"q\"\"q\")", "result": "q\"q", "byref": {}, "raised": null, "picture": null, "gworld": []})j"}},
        {"byref variables",
         {"i = 7", "SwapZYX(i, d)"},
         {R"j({"statement": "i = 7", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": []})j",
          R"j({"statement": "SwapZYX(i, d)", "result": null, "byref": {"i": 0, "d": 7.0}, "raised": null, "picture": null, "gworld": []})j"}},
        {"a raised exception",
         {"RaiseZYX(\"boom\")"},
         {R"j({"statement": "RaiseZYX(\"boom\")", "result": null, "byref": {}, "raised": {"class": "UnsupportedOperationException", "message": "boom", "error": 7}, "picture": null, "gworld": []})j"}},
        {"a picture and a graphics world",
         {"MakePictureZYX(2, 1)", "World = gworld(5, 6)"},
         {R"j({"statement": "MakePictureZYX(2, 1)", "result": null, "byref": {}, "raised": null, "picture": {"width": 2, "height": 1, "path": "{dir}/001-picture.bmp"}, "gworld": []})j",
          R"j({"statement": "World = gworld(5, 6)", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": [{"var": "World", "width": 5, "height": 6, "path": "{dir}/002-World.bmp"}]})j"}},
    };
    for (const LinesCase& c : cases) {
        RunResult result = Run(c.statements, true);
        EXPECT_TRUE(result.ran) << c.what << ": " << result.error;
        EXPECT_EQ(result.lines, InFolder(c.lines, true)) << c.what;
    }
}

TEST_F(ZyxhostSession, GraphicsWorldsAreWhiteAndWrittenAsDrawnTopRowFirst) {
    RunResult result =
        Run({"g = gworld(4, 3)", "PaintZYX(g, 1, 0, &h80102030)", "PaintZYX(g, 3, 2, &hFFA0B0C0)"});
    ASSERT_TRUE(result.ran) << result.error;
    std::optional<studio_test::BmpImage> made = studio_test::ReadBmp(Path("001-g.bmp"));
    std::optional<studio_test::BmpImage> painted = studio_test::ReadBmp(Path("003-g.bmp"));
    ASSERT_TRUE(made && painted);
    EXPECT_EQ(made->width, 4);
    EXPECT_EQ(made->height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(made->PixelAt(x, y), 0xFFFFFFFFu) << x << "," << y;
            uint32_t expected = x == 1 && y == 0   ? 0x80102030u
                                : x == 3 && y == 2 ? 0xFFA0B0C0u
                                                   : 0xFFFFFFFFu;
            EXPECT_EQ(painted->PixelAt(x, y), expected) << x << "," << y;
        }
    }
    // The world in between shows the first pixel only: each file is the world after its statement.
    std::optional<studio_test::BmpImage> between = studio_test::ReadBmp(Path("002-g.bmp"));
    ASSERT_TRUE(between);
    EXPECT_EQ(between->PixelAt(1, 0), 0x80102030u);
    EXPECT_EQ(between->PixelAt(3, 2), 0xFFFFFFFFu);
}

TEST_F(ZyxhostSession, PicturesAreWrittenWithTheirPixels) {
    RunResult result = Run({"NothingZYX", "MakePictureZYX(3, 2)"});
    ASSERT_TRUE(result.ran) << result.error;
    std::optional<studio_test::BmpImage> picture = studio_test::ReadBmp(Path("002-picture.bmp"));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 3);
    ASSERT_EQ(picture->height, 2);
    // The fixture's pixel (x, y) is blue x, green y, red 0x80.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(picture->PixelAt(x, y) & 0xFFFFFF, 0x800000u | y << 8 | x) << x << "," << y;
        }
    }
}

TEST_F(ZyxhostSession, WhatTheHostNoticesGoesToTheWarningsWithTheStatement) {
    // The fixture asks for the path of a nil folder item, which a careful plugin would not.
    std::ostringstream warnings;
    RunResult result = Run({"NothingZYX", "PathLengthZYX(nil)"}, false, &warnings);
    ASSERT_TRUE(result.ran) << result.error;
    EXPECT_EQ(result.lines, (std::vector<std::string>{"NothingZYX", "PathLengthZYX(nil) = -1"}));
    EXPECT_EQ(warnings.str(),
              "zyxhost: statement 2: the host noticed: REALpathFromFolderItem: nil object\n");
}

TEST_F(ZyxhostSession, WaitMovesTheTestClockAndServicesEveryMovie) {
    engine_control::StartTrace();
    RunResult result = Run({"wait(40)", "NothingZYX", "wait(60)"});
    engine_control::StopTrace();
    ASSERT_TRUE(result.ran) << result.error;
    EXPECT_EQ(engine_control::ClockMicroseconds(), 100000);
    std::vector<engine_control::TraceEntry> tasks = engine_control::TraceOf("MoviesTask");
    ASSERT_EQ(tasks.size(), 2u);
    for (const engine_control::TraceEntry& task : tasks) {
        EXPECT_EQ(task.arguments, (std::vector<std::string>{"null", "0"}));
    }
}

TEST_F(ZyxhostSession, MovieArgumentsAreOpenedDuringTheCheckOnePerArgument) {
    RunResult result = Run({"HasMovieZYX(\"a.mov\")", "s = \"b.mov\"", "HasMovieZYX(s)",
                            "SameMovieZYX(\"a.mov\")", "HasMovieZYX(nil)"});
    ASSERT_TRUE(result.ran) << result.error;
    EXPECT_EQ(openRequests_, (std::vector<std::string>{"a.mov", "b.mov", "a.mov"}));
    EXPECT_EQ(result.lines,
              (std::vector<std::string>{"HasMovieZYX(\"a.mov\") = true", "s = \"b.mov\"",
                                        "HasMovieZYX(s) = true", "SameMovieZYX(\"a.mov\") = false",
                                        "HasMovieZYX(nil) = false"}));
}

TEST_F(ZyxhostSession, AMovieArgumentThatCannotBeOpenedStopsTheRunBeforeItStarts) {
    failingFiles_ = {{"missing.mov", fnfErr}, {"broken.mov", invalidMovie}};
    const std::pair<const char*, const char*> cases[] = {
        {"HasMovieZYX(\"missing.mov\")",
         "statement 3 (HasMovieZYX(\"missing.mov\")): argument 1 (other) of HasMovieZYX: cannot "
         "open the movie file missing.mov: error -43 (fnfErr)"},
        {"HasMovieZYX(\"broken.mov\")",
         "statement 3 (HasMovieZYX(\"broken.mov\")): argument 1 (other) of HasMovieZYX: cannot "
         "open the movie file broken.mov: error -2010 (invalidMovie)"},
    };
    for (const auto& [statement, message] : cases) {
        openRequests_.clear();
        RunResult result = Run({"NothingZYX", "HasMovieZYX(\"fine.mov\")", statement});
        EXPECT_FALSE(result.prepared);
        EXPECT_EQ(result.error, message);
        EXPECT_TRUE(result.lines.empty());
        EXPECT_EQ(openRequests_.size(), 2u);
    }
    EXPECT_EQ(NothingCalls(), 0);
}

struct RefusalCase {
    std::vector<std::string> statements;  // after a first NothingZYX that must not run
    const char* error;
};

TEST_F(ZyxhostSession, StatementsThatCannotRunStopTheRunBeforeItStarts) {
    const RefusalCase cases[] = {
        // unparsable
        {{"DigitsZYX(1, 2"}, "statement 2 (DigitsZYX(1, 2): expected \",\" or \")\" at column 15"},
        {{"i = 1", "x = \"open"},
         "statement 3 (x = \"open): the string has no closing quote at column 5"},
        // unknown names
        {{"FooZYX"}, "statement 2 (FooZYX): no method named FooZYX"},
        {{"FooZYX(1)"}, "statement 2 (FooZYX(1)): no method named FooZYX"},
        {{"x = 1", "x"}, "statement 3 (x): x is a variable, not a method"},
        // argument counts
        {{"DigitsZYX(1)"}, "statement 2 (DigitsZYX(1)): DigitsZYX takes 3 arguments, not 1"},
        {{"NothingZYX(1)"}, "statement 2 (NothingZYX(1)): NothingZYX takes 0 arguments, not 1"},
        {{"TextLengthZYX"}, "statement 2 (TextLengthZYX): TextLengthZYX takes 1 argument, not 0"},
        {{"pickzyx()"}, "statement 2 (pickzyx()): PickZYX takes 1, 2 or 3 arguments, not 0"},
        {{"PickZYX(1, 2, 3, 4)"},
         "statement 2 (PickZYX(1, 2, 3, 4)): PickZYX takes 1, 2 or 3 arguments, not 4"},
        {{"DefaultsZYX(1, 2, 3, 4, 5)"},
         "statement 2 (DefaultsZYX(1, 2, 3, 4, 5)): DefaultsZYX takes 0, 1, 2, 3 or 4 arguments, "
         "not 5"},
        // types
        {{"DigitsZYX(1.5, 2, 3)"},
         "statement 2 (DigitsZYX(1.5, 2, 3)): argument 1 (hundreds) of DigitsZYX takes an "
         "integer, not a double"},
        {{"DigitsZYX(1, nil, 3)"},
         "statement 2 (DigitsZYX(1, nil, 3)): argument 2 (tens) of DigitsZYX takes an integer, "
         "not nil"},
        {{"BooleanByteZYX(1)"},
         "statement 2 (BooleanByteZYX(1)): argument 1 (flag) of BooleanByteZYX takes a boolean, "
         "not an integer"},
        {{"TextLengthZYX(5)"},
         "statement 2 (TextLengthZYX(5)): argument 1 (text) of TextLengthZYX takes a string, not "
         "an integer"},
        {{"HasMovieZYX(1)"},
         "statement 2 (HasMovieZYX(1)): argument 1 (other) of HasMovieZYX takes a movie, not an "
         "integer"},
        {{"PathLengthZYX(true)"},
         "statement 2 (PathLengthZYX(true)): argument 1 (file) of PathLengthZYX takes a "
         "folderitem, not a boolean"},
        {{"s = \"a\"", "QuotientZYX(s, 1)"},
         "statement 3 (QuotientZYX(s, 1)): argument 1 (dividend) of QuotientZYX takes a double, "
         "not s, which holds a string"},
        {{"LevelZYX = 1.5"},
         "statement 2 (LevelZYX = 1.5): the value of LevelZYX takes an integer, not a double"},
        {{"NothingZYX = 1"},
         "statement 2 (NothingZYX = 1): NothingZYX is a method, not a computed property: it "
         "cannot be assigned"},
        {{"DigitsZYX(LevelZYX, 1, 2)"},
         "statement 2 (DigitsZYX(LevelZYX, 1, 2)): LevelZYX is a method; a value is a literal or "
         "a variable"},
        {{"DigitsZYX(q, 1, 2)"}, "statement 2 (DigitsZYX(q, 1, 2)): variable q has no value yet"},
        {{"y = q"}, "statement 2 (y = q): variable q has no value yet"},
        {{"x = nil"}, "statement 2 (x = nil): nil gives x no type: give it a string first"},
        // byref takes a variable of its type
        {{"SwapZYX(1, d)"},
         "statement 2 (SwapZYX(1, d)): argument 1 (i) of SwapZYX is byref: it takes a variable, "
         "not an integer"},
        {{"SwapZYX(LevelZYX, d)"},
         "statement 2 (SwapZYX(LevelZYX, d)): argument 1 (i) of SwapZYX is byref: it takes a "
         "variable, and LevelZYX is a method"},
        {{"x = 1.5", "SwapZYX(x, y)"},
         "statement 3 (SwapZYX(x, y)): argument 1 (i) of SwapZYX takes an integer variable, and x "
         "holds a double"},
        {{"g = gworld(1, 1)", "SwapZYX(g, y)"},
         "statement 3 (SwapZYX(g, y)): argument 1 (i) of SwapZYX takes an integer variable, and g "
         "holds a graphics world"},
        // a variable keeps its first type
        {{"x = 1", "x = \"a\""},
         "statement 3 (x = \"a\"): x holds an integer; it cannot take a string"},
        {{"x = 1", "x = 2.5"},
         "statement 3 (x = 2.5): x holds an integer; it cannot take a double"},
        {{"s = \"a\"", "s = true"},
         "statement 3 (s = true): s holds a string; it cannot take a boolean"},
        {{"SwapZYX(a, b)", "a = 1.5"},
         "statement 3 (a = 1.5): a holds an integer; it cannot take a double"},
        {{"SwapZYX(a, b)", "SwapZYX(b, a)"},
         "statement 3 (SwapZYX(b, a)): argument 1 (i) of SwapZYX takes an integer variable, and b "
         "holds a double"},
        {{"i = 1", "I = nil"}, "statement 3 (I = nil): I holds an integer; it cannot take nil"},
        {{"g = gworld(2, 2)", "g = 3"},
         "statement 3 (g = 3): g holds a graphics world; it cannot take an integer"},
        {{"n = 3", "n = gworld(1, 1)"},
         "statement 3 (n = gworld(1, 1)): n holds an integer; it cannot take a graphics world"},
        {{"LevelZYX = gworld(1, 1)"},
         "statement 2 (LevelZYX = gworld(1, 1)): LevelZYX is a method; a graphics world goes into "
         "a variable"},
    };
    for (const RefusalCase& c : cases) {
        std::vector<std::string> statements = {"NothingZYX"};
        statements.insert(statements.end(), c.statements.begin(), c.statements.end());
        RunResult result = Run(statements);
        EXPECT_FALSE(result.prepared) << c.error;
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.lines.empty()) << c.error;
    }
    EXPECT_EQ(NothingCalls(), 0);
}

TEST_F(ZyxhostSession, AGraphicsWorldTheEngineRefusesStopsTheRunThere) {
    engine_control::FailNextCall("NewGWorld", memFullErr);
    RunResult result = Run({"NothingZYX", "g = gworld(2, 2)", "NothingZYX"});
    EXPECT_TRUE(result.prepared);
    EXPECT_FALSE(result.ran);
    EXPECT_EQ(result.error,
              "statement 2 (g = gworld(2, 2)): cannot make a 2x2 graphics world: error -108 "
              "(memFullErr)");
    EXPECT_EQ(result.lines, (std::vector<std::string>{"NothingZYX"}));
    EXPECT_EQ(NothingCalls(), 1);
}

TEST_F(ZyxhostSession, APicturesFolderNotThereYetIsMade) {
    const std::string root = folder_;
    folder_ = root + "/new/deeper";
    RunResult result = Run({"g = gworld(1, 1)"});
    EXPECT_TRUE(result.ran) << result.error;
    EXPECT_TRUE(studio_test::ReadBmp(folder_ + "/001-g.bmp"));
    folder_ = root;
}

TEST_F(ZyxhostSession, AFolderThatCannotBeWrittenStopsTheRunAtTheFirstImage) {
    const std::string root = folder_;
    std::ofstream(root + "/a-file") << "in the way";
    folder_ = root + "/a-file/pictures";
    const std::pair<const char*, std::string> cases[] = {
        {"MakePictureZYX(1, 1)", "cannot write the picture to " + folder_ + "/002-picture.bmp"},
        {"g = gworld(1, 1)", "cannot write graphics world g to " + folder_ + "/002-g.bmp"},
    };
    for (const auto& [statement, problem] : cases) {
        RunResult result = Run({"PickZYX(1)", statement, "PickZYX(2)"});
        EXPECT_FALSE(result.ran);
        EXPECT_EQ(result.error, "statement 2 (" + std::string(statement) + "): " + problem);
        EXPECT_EQ(result.lines, (std::vector<std::string>{"PickZYX(1) = 1001"}));
    }
    folder_ = root;
}

TEST(PicturePath, JoinsTheFolderAndTheName) {
    EXPECT_EQ(PicturePath(".", "001-picture.bmp"), "./001-picture.bmp");
    EXPECT_EQ(PicturePath("out/", "002-g.bmp"), "out/002-g.bmp");
    EXPECT_EQ(PicturePath("/tmp/x", "003-g.bmp"), "/tmp/x/003-g.bmp");
    EXPECT_EQ(PicturePath("", "004-g.bmp"), "004-g.bmp");
}

}  // namespace
}  // namespace studio
