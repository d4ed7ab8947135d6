#include "platform/engine/files/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/movie_file_fixtures.h"

namespace {

using movie_files_test::BuildMovie;
using movie_files_test::FileBytes;
using movie_files_test::Flatten;
using movie_files_test::FolderContents;
using movie_files_test::SoundTrack;
using movie_files_test::VideoTrack;

struct Message {
    Movie movie;
    int16_t message;
    int16_t operation;
    Fixed fraction;
    int32_t referenceConstant;
};

// What the procedure heard, and the message (by position) it answers with a cancel; -1: none.
struct Listener {
    std::vector<Message> heard;
    int cancelAt = -1;
};
Listener* theListener = nullptr;

OSErr Listen(Movie movie, int16_t message, int16_t operation, Fixed fraction, int32_t refcon) {
    theListener->heard.push_back({movie, message, operation, fraction, refcon});
    return static_cast<int>(theListener->heard.size()) - 1 == theListener->cancelAt ? -1 : noErr;
}

class MovieProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        theListener = &listener_;
        movie_ = BuildMovie({"two tracks", 600, {VideoTrack(30), SoundTrack(20)}});
        ASSERT_NE(movie_, nullptr);
    }
    void TearDown() override { theListener = nullptr; }

    Listener listener_;
    engine_test::OwnedMovie movie_;
    engine_test::TemporaryFolder folder_;
};

TEST_F(MovieProgress, AFlattenOpensReportsAFractionThatOnlyGrowsAndCloses) {
    SetMovieProgressProc(movie_.get(), &Listen, 1234);
    ASSERT_EQ(GetMoviesError(), noErr);
    ASSERT_EQ(Flatten(movie_.get(), folder_.Path() / "flat.mov"), noErr);

    const std::vector<Message>& heard = listener_.heard;
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.front().message, movieProgressOpen);
    EXPECT_EQ(heard.front().fraction, 0);
    EXPECT_EQ(heard.back().message, movieProgressClose);
    Fixed last = 0;
    for (std::size_t index = 0; index < heard.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(heard[index].movie, movie_.get());
        EXPECT_EQ(heard[index].operation, progressOpFlatten);
        EXPECT_EQ(heard[index].referenceConstant, 1234);
        if (index > 0 && index + 1 < heard.size()) {
            EXPECT_EQ(heard[index].message, movieProgressUpdatePercent);
            EXPECT_GE(heard[index].fraction, last);
            EXPECT_LE(heard[index].fraction, 0x10000);
            last = heard[index].fraction;
        }
    }
    EXPECT_EQ(last, 0x10000);
    // The samples go in pieces, so there is more than the final report.
    EXPECT_GT(heard.size(), 4u);
}

TEST_F(MovieProgress, ACancelAbortsLeavesTheOldFileAndStillCloses) {
    const std::filesystem::path target = folder_.Path() / "movie.mov";
    auto other = BuildMovie({"other", 600, {VideoTrack(2)}});
    ASSERT_EQ(Flatten(other.get(), target), noErr);
    const std::vector<uint8_t> old = FileBytes(target);
    const std::vector<std::string> contents = FolderContents(folder_.Path());

    SetMovieProgressProc(movie_.get(), &Listen, 0);
    for (const int cancelAt : {0, 1, 3}) {
        SCOPED_TRACE(cancelAt);
        listener_ = Listener{};
        listener_.cancelAt = cancelAt;
        EXPECT_EQ(Flatten(movie_.get(), target), progressProcAborted);
        EXPECT_EQ(FileBytes(target), old);
        EXPECT_EQ(FolderContents(folder_.Path()), contents);
        ASSERT_EQ(listener_.heard.size(), static_cast<std::size_t>(cancelAt) + 2);
        EXPECT_EQ(listener_.heard.back().message, movieProgressClose);
    }
    // FlattenMovie gives the same outcome.
    listener_ = Listener{};
    listener_.cancelAt = 1;
    const FSSpec spec = movie_files_test::SpecFor(target);
    FlattenMovie(movie_.get(), movie_files_test::kFastStartFlags, &spec, 0, smSystemScript,
                 movie_files_test::kReplaceFlags, nullptr, nullptr);
    EXPECT_EQ(GetMoviesError(), progressProcAborted);
    EXPECT_EQ(FileBytes(target), old);
}

TEST_F(MovieProgress, NullRemovesTheProcedureAndABadMovieIsRefused) {
    SetMovieProgressProc(movie_.get(), &Listen, 0);
    SetMovieProgressProc(movie_.get(), nullptr, 0);
    ASSERT_EQ(GetMoviesError(), noErr);
    ASSERT_EQ(Flatten(movie_.get(), folder_.Path() / "flat.mov"), noErr);
    EXPECT_TRUE(listener_.heard.empty());

    int notAMovie = 0;
    SetMovieProgressProc(reinterpret_cast<Movie>(&notAMovie), &Listen, 0);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

// Runs `work` with standard error sent to `descriptor`, and back.
template <typename Work>
void WithStandardError(int descriptor, Work work) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    dup2(descriptor, STDERR_FILENO);
    work();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

TEST_F(MovieProgress, TheDefaultProcedureDrawsOnlyOnATerminal) {
    SetMovieProgressProc(movie_.get(), engine::DefaultProgressProcedure(), 0);
    ASSERT_EQ(GetMoviesError(), noErr);

    const std::filesystem::path log = folder_.Path() / "stderr.txt";
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    WithStandardError(file,
                      [&] { EXPECT_EQ(Flatten(movie_.get(), folder_.Path() / "a.mov"), noErr); });
    close(file);
    EXPECT_TRUE(FileBytes(log).empty());

    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    WithStandardError(screen,
                      [&] { EXPECT_EQ(Flatten(movie_.get(), folder_.Path() / "b.mov"), noErr); });
    close(screen);
    std::string shown;
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    EXPECT_NE(shown.find("Flattening movie"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
}

}  // namespace
