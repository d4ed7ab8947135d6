// zyxhost from outside: its options, its exit status, and --list on the fixture and the real
// plugin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "studio_support.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

using studio_test::Lines;
using studio_test::RunZyxhost;
using studio_test::ToolRun;

// The declarations a host of these options reads from the plugin, in table order.
std::vector<std::string> RegisteredDeclarations(const HostOptions& options) {
    Host host(options);
    std::vector<std::string> texts;
    if (host.Load() && host.movieExtension() != nullptr) {
        for (const RegisteredMethod& method : host.movieExtension()->methods) {
            texts.push_back(method.declarationText);
        }
    }
    return texts;
}

TEST(ZyxhostList, PrintsTheRealPluginsSixtySixDeclarations) {
    ToolRun run = RunZyxhost({"--list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 66u) << run.out << run.err;
    HostOptions realPlugin;
    realPlugin.pluginPath = studio_test::BinPath(studio_test::PluginFileName("zyxmovie"));
    EXPECT_EQ(lines, RegisteredDeclarations(realPlugin));
    for (const std::string& line : lines) {
        std::string error;
        EXPECT_TRUE(ParseDeclaration(line, &error)) << line << ": " << error;
    }
    EXPECT_EQ(run.err, "");
}

TEST(ZyxhostList, RealPluginListsTheSameAtLevelNine) {
    ToolRun modern = RunZyxhost({"--list"});
    ToolRun level9 = RunZyxhost({"--list", "--host-version", "none"});
    ASSERT_EQ(level9.exitCode, 0) << level9.err;
    EXPECT_EQ(Lines(level9.out).size(), 66u);
    EXPECT_EQ(level9.out, modern.out);
}

TEST(ZyxhostList, PrintsWhatTheGivenPluginRegistersInTableOrder) {
    struct Case {
        std::vector<std::string> options;
        std::optional<double> version;
    };
    for (const Case& c : {Case{{}, 2013.03}, Case{{"--host-version", "none"}, std::nullopt},
                          Case{{"--host-version", "2012.0"}, 2012.0}}) {
        std::vector<std::string> arguments = {"--plugin", studio_test::FixturePluginPath()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("--list");
        ToolRun run = RunZyxhost(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        HostOptions options;
        options.pluginPath = studio_test::FixturePluginPath();
        options.version = c.version;
        std::vector<std::string> expected = RegisteredDeclarations(options);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Lines(run.out), expected);
    }
}

TEST(ZyxhostList, AHostWithoutTheRegistrationEntryListsNothing) {
    ToolRun run = RunZyxhost({"--plugin", studio_test::FixturePluginPath(), "--without",
                              "RegisterPluginVersion", "--without", "PluginRegisterClassExtension",
                              "--list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no movie extension"), std::string::npos) << run.err;
}

TEST(ZyxhostOptions, HelpDescribesTheOptions) {
    ToolRun run = RunZyxhost({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option : {"--plugin", "--host-version", "--without", "--script", "--pictures",
                               "--json", "--list", "--atoms", "--help"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(ZyxhostOptions, WhatCannotRunExitsWithTwoAndOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* mentions;
    };
    const Case cases[] = {
        {"a movie file that is not there",
         {"movie.mov", "PlayZYX"},
         "cannot open the movie file movie.mov: error -43 (fnfErr)"},
        {"a script that is not there",
         {"--script", "/nonexistent.txt", "movie.mov"},
         "/nonexistent.txt"},
        {"nothing to do", {}, "no movie"},
        {"an unknown option", {"--frobnicate", "--list"}, "--frobnicate"},
        {"a bad version", {"--host-version", "soon", "--list"}, "soon"},
        {"a missing value", {"--list", "--plugin"}, "--plugin"},
        {"a plugin that is not there",
         {"--plugin", "/nonexistent.so", "--list"},
         "/nonexistent.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = RunZyxhost(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace studio
