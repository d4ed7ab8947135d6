// zyxhost's command line and scripts, read without running the tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/studio/command_line.h"
#include "test_process.h"
#include "tests/temporary_folder.h"

namespace studio {
namespace {

TEST(ZyxhostCommandLine, OptionsAndPositionalArgumentsInAnyOrder) {
    std::string error;
    std::optional<CommandLine> line =
        ParseCommandLine({"--plugin", "p.so", "movie.mov", "--json", "PlayZYX", "--pictures", "out",
                          "--without", "getMovieMovie", "--script", "a.txt", "--without",
                          "REALGetRBVersion", "--script", "-", "--host-version", "2012.5", "x = 1"},
                         &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->host.pluginPath, "p.so");
    EXPECT_TRUE(line->json);
    EXPECT_FALSE(line->list);
    EXPECT_FALSE(line->help);
    EXPECT_EQ(line->picturesFolder, "out");
    EXPECT_EQ(line->host.without, (std::set<std::string>{"getMovieMovie", "REALGetRBVersion"}));
    EXPECT_EQ(line->scripts, (std::vector<std::string>{"a.txt", "-"}));
    EXPECT_EQ(line->host.version, 2012.5);
    EXPECT_EQ(line->positional, (std::vector<std::string>{"movie.mov", "PlayZYX", "x = 1"}));
}

TEST(ZyxhostCommandLine, DefaultsAndVersionNone) {
    std::string error;
    std::optional<CommandLine> defaults = ParseCommandLine({"m.mov"}, &error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->host.version, 2013.03);
    EXPECT_EQ(defaults->picturesFolder, ".");
    EXPECT_FALSE(defaults->json);
    std::optional<CommandLine> none =
        ParseCommandLine({"--host-version", "none", "--list"}, &error);
    ASSERT_TRUE(none) << error;
    EXPECT_FALSE(none->host.version);
    EXPECT_TRUE(none->list);
}

TEST(ZyxhostCommandLine, RefusalsSayWhichArgument) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"m.mov", "--script"}, "--script needs a value"},
        {{"--host-version", "soon"}, "--host-version wants a number or none, not \"soon\""},
        {{"--host-version", "inf"}, "--host-version wants a number or none, not \"inf\""},
        {{"--host-version", "2013.03x"}, "--host-version wants a number or none, not \"2013.03x\""},
    };
    for (const auto& [arguments, message] : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(arguments, &error)) << message;
        EXPECT_EQ(error, message);
    }
}

TEST(ZyxhostScripts, OneStatementALineWithoutBlanksOrComments) {
    EXPECT_EQ(ScriptStatements("PlayZYX\n\n   \n' a comment\n  x = 1  \r\nwait(10)\r\n\t' indented "
                               "comment\nTimeZYX"),
              (std::vector<std::string>{"PlayZYX", "x = 1", "wait(10)", "TimeZYX"}));
    EXPECT_TRUE(ScriptStatements("").empty());
}

TEST(ZyxhostScripts, CommandLineStatementsComeFirstThenEachScriptInOrder) {
    const zyx_test::TemporaryFolder folder("zyxhost-script");
    const std::string first = folder.File("a.txt");
    const std::string second = folder.File("b.txt");
    std::ofstream(first) << "A1\n'skip\nA2\n";
    std::ofstream(second) << "B1";
    std::string error;
    std::optional<CommandLine> line =
        ParseCommandLine({"--script", first, "m.mov", "C1", "--script", second, "C2"}, &error);
    ASSERT_TRUE(line) << error;
    std::vector<std::string> statements;
    ASSERT_TRUE(CollectStatements(*line, &statements, &error)) << error;
    EXPECT_EQ(statements, (std::vector<std::string>{"C1", "C2", "A1", "A2", "B1"}));

    std::optional<CommandLine> missing =
        ParseCommandLine({"m.mov", "--script", first + ".missing"}, &error);
    ASSERT_TRUE(missing);
    statements.clear();
    EXPECT_FALSE(CollectStatements(*missing, &statements, &error));
    EXPECT_EQ(error, "cannot read the script " + first + ".missing");
}

}  // namespace
}  // namespace studio
