// What a save leaves behind when its process dies before the new file took the old one's place:
// nothing on Linux, where the new file has no name until then; elsewhere (and where the file
// system makes no unnamed files) a file that the next save into the folder removes, once the
// process that wrote it has ended, and never while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "engine/child_process.h"
#include "engine/engine_test_support.h"
#include "engine/movie_file_fixtures.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ChildProcess;
using movie_files_test::BuildMovie;
using movie_files_test::FileBytes;
using movie_files_test::Flatten;
using movie_files_test::FolderContents;
using movie_files_test::VideoTrack;

std::string WriterProgram() {
#if defined(_WIN32)
    return std::string(ZYX_BIN_DIR) + "/replacement_writer.exe";
#else
    return std::string(ZYX_BIN_DIR) + "/replacement_writer";
#endif
}

// True once `file` exists; false when it has not appeared after half a minute.
bool AppearsInTime(const fs::path& file) {
    for (int wait = 0; wait < 3000; ++wait) {
        if (fs::exists(file)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ReplacementLeftovers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Flatten(BuildMovie({"old", 600, {VideoTrack(3)}}).get(), target_), noErr);
        oldBytes_ = FileBytes(target_);
        fs::create_directory(marks_);
    }

    // Starts a writer replacing the target, and waits until its replacement file exists.
    void StartWriter(bool named) {
        const fs::path ready = marks_ / ("ready-" + std::to_string(writers_.size()));
        std::vector<std::string> arguments{target_.u8string(), ready.u8string()};
        if (named) {
            arguments.push_back("named");
        }
        writers_.push_back(std::make_unique<ChildProcess>(WriterProgram(), arguments));
        ASSERT_TRUE(writers_.back()->Started()) << WriterProgram();
        ASSERT_TRUE(AppearsInTime(ready)) << "the writer made no replacement";
    }

    // The files in the movies' folder other than the movies themselves.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names = FolderContents(movies_.Path());
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) {
                                       return name == "movie.mov" || name == "other.mov";
                                   }),
                    names.end());
        return names;
    }

    // Another save into the same folder, which is when leftovers are swept.
    void SaveAnotherMovie() {
        ASSERT_EQ(Flatten(BuildMovie({"other", 600, {VideoTrack(2)}}).get(),
                          movies_.Path() / "other.mov"),
                  noErr);
    }

    engine_test::TemporaryFolder movies_;
    engine_test::TemporaryFolder others_;
    fs::path target_ = movies_.Path() / "movie.mov";
    fs::path marks_ = others_.Path() / "marks";
    std::vector<uint8_t> oldBytes_;
    // Killed, if still running, before the folders go.
    std::vector<std::unique_ptr<ChildProcess>> writers_;
};

#if defined(__linux__)
TEST_F(ReplacementLeftovers, AWriterKilledBeforeItsFileTookThePlaceLeavesNothing) {
    const int unnamed = open(movies_.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (unnamed < 0) {
        GTEST_SKIP() << "this file system makes no unnamed files";
    }
    close(unnamed);
    ASSERT_NO_FATAL_FAILURE(StartWriter(false));
    writers_[0]->Kill();
    EXPECT_EQ(FolderContents(movies_.Path()), std::vector<std::string>{"movie.mov"});
    EXPECT_EQ(FileBytes(target_), oldBytes_);
}
#endif

TEST_F(ReplacementLeftovers, ALaterSaveRemovesWhatEndedWritersLeftAndKeepsWhatLiveOnesWrite) {
    ASSERT_NO_FATAL_FAILURE(StartWriter(true));
    ChildProcess& ended = *writers_[0];
    const std::vector<std::string> endedFiles = Leftovers();
    ASSERT_EQ(endedFiles.size(), 1u) << "a named file is written beside";
    ASSERT_NO_FATAL_FAILURE(StartWriter(true));
    ChildProcess& live = *writers_[1];
    std::vector<std::string> liveFiles = Leftovers();
    liveFiles.erase(std::find(liveFiles.begin(), liveFiles.end(), endedFiles[0]));
    ASSERT_EQ(liveFiles.size(), 1u);

    ended.Kill();
    EXPECT_EQ(Leftovers().size(), 2u) << "nothing is swept until a save";
    ASSERT_NO_FATAL_FAILURE(SaveAnotherMovie());
    EXPECT_EQ(Leftovers(), liveFiles) << "only the live writer's file stays";

    live.Kill();
    ASSERT_NO_FATAL_FAILURE(SaveAnotherMovie());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(FileBytes(target_), oldBytes_);
}

}  // namespace
