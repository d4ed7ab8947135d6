// Where Windows differs from the engine's decisions on Linux: a file that is open cannot be
// replaced, so flattening a movie onto the file it reads from gives fBsyErr and keeps the old file
// byte for byte; once the movie has let go, the same flattening takes the file's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/movie_comparison.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/files/movie_files.h"

namespace {

namespace fs = std::filesystem;
using movie_files_test::BuildMovie;
using movie_files_test::FileBytes;
using movie_files_test::Flatten;
using movie_files_test::FolderContents;
using movie_files_test::OpenMovie;
using movie_files_test::Record;
using movie_files_test::SoundTrack;
using movie_files_test::VideoTrack;

TEST(WindowsFileReplacement, FlatteningOntoTheFileAMovieReadsIsRefusedAndKeepsTheFile) {
    engine_test::TemporaryFolder folder;
    const fs::path target = folder.Path() / fs::u8path("\xC3\xA9t\xC3\xA9 movie.mov");
    auto made = BuildMovie({"video and sound", 600, {VideoTrack(6), SoundTrack(3)}});
    ASSERT_EQ(Flatten(made.get(), target), noErr);
    const std::vector<uint8_t> oldBytes = FileBytes(target);
    ASSERT_FALSE(oldBytes.empty());

    auto reading = OpenMovie(target);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(Flatten(reading.get(), target), engine::fBsyErr);
    EXPECT_EQ(GetMoviesError(), engine::fBsyErr);
    EXPECT_EQ(FileBytes(target), oldBytes);
    EXPECT_EQ(FolderContents(folder.Path()), std::vector<std::string>{target.filename().u8string()})
        << "the file written beside is gone";

    // Another file takes the movie as it was read; then, the movie gone, that copy can take the
    // old file's place.
    const fs::path copy = folder.Path() / "copy.mov";
    ASSERT_EQ(Flatten(reading.get(), copy), noErr);
    reading.reset();
    auto copied = OpenMovie(copy);
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(Flatten(copied.get(), target), noErr) << "only the copy is open now";
    auto reopened = OpenMovie(target);
    ASSERT_NE(reopened, nullptr);
    movie_files_test::ExpectSameMovie(Record(made), Record(reopened));
}

}  // namespace
