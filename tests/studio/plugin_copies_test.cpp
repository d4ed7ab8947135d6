// Where a host's private copies of the plugin go. On Linux each copy has a folder of its own,
// private to the user, which goes once the copy is loaded. On Windows a loaded copy's file cannot
// be removed, so each process keeps its copies in a folder of its own, marked by a file it holds
// open; a process that starts sweeps the folders of processes that ended, and no other.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zyxhost_runner.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

fs::path CopiesRoot() {
    return fs::temp_directory_path() / "zyxhost-plugins";
}

// A process folder as a host makes it, with a copy in it.
fs::path MakeProcessFolder(const std::string& name) {
    fs::path folder = CopiesRoot() / ("process-" + name + "-" + studio_test::ProcessTag());
    fs::create_directories(folder);
    std::ofstream(folder / "zyxhost-plugin-1-0.dll") << "copy";
    return folder;
}

// A file opened as a process holds its mark: without sharing deletion.
HANDLE HoldOpen(const fs::path& file, DWORD creation) {
    return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(PluginCopies, AStartingProcessSweepsTheFoldersOfEndedProcessesOnly) {
    fs::path ended = MakeProcessFolder("ended");
    std::ofstream(ended / "alive") << "";
    // A folder a sweep left without its mark, having failed to empty it.
    fs::path unmarked = MakeProcessFolder("unmarked");
    fs::path live = MakeProcessFolder("live");
    HANDLE mark = HoldOpen(live / "alive", CREATE_NEW);
    ASSERT_NE(mark, INVALID_HANDLE_VALUE);
    // An ended process's copy that something still holds: it stays, and the sweep goes on.
    fs::path held = MakeProcessFolder("held");
    std::ofstream(held / "alive") << "";
    HANDLE copy = HoldOpen(held / "zyxhost-plugin-1-0.dll", OPEN_EXISTING);
    ASSERT_NE(copy, INVALID_HANDLE_VALUE);

    studio_test::ToolRun run = studio_test::RunZyxhost({"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_FALSE(fs::exists(unmarked));
    EXPECT_TRUE(fs::exists(live / "zyxhost-plugin-1-0.dll"));
    EXPECT_TRUE(fs::exists(held / "zyxhost-plugin-1-0.dll"));

    CloseHandle(copy);
    run = studio_test::RunZyxhost({"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(held)) << "the next sweep takes what was held";

    CloseHandle(mark);
    std::error_code ignored;
    for (const fs::path& folder : {live, ended, unmarked, held}) {
        fs::remove_all(folder, ignored);
    }
}

}  // namespace
}  // namespace studio
#endif

#ifndef _WIN32
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/temporary_folder.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// zyxhost runs with its temporary folder (TMPDIR) in a folder of the test's own.
class PluginCopies : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* previous = std::getenv("TMPDIR")) {
            previous_ = previous;
        }
        setenv("TMPDIR", temporary_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (previous_) {
            setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    bool TemporaryFolderIsEmpty() const { return fs::is_empty(temporary_.Path()); }

    const zyx_test::TemporaryFolder temporary_{"plugin-copies"};
    std::optional<std::string> previous_;
};

TEST_F(PluginCopies, ARunLeavesNothingInTheTemporaryFolder) {
    const studio_test::ToolRun run = studio_test::RunZyxhost({"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(TemporaryFolderIsEmpty());
}

// Once another user had made it, a folder shared by every user's runs stopped all others.
TEST_F(PluginCopies, WhatOthersLeftInTheTemporaryFolderDoesNotStopALoad) {
    std::ofstream(temporary_.Path() / "zyxhost-plugins") << "not a folder";
    const studio_test::ToolRun run = studio_test::RunZyxhost({"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("DurationZYX"), std::string::npos);
}

}  // namespace
}  // namespace studio
#endif
