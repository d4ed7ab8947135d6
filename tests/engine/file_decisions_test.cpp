// What the engine does where a save meets a file that is already there, and that a failure at any
// step of a write leaves the old file as it was, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/movie_comparison.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/files/file_replacement.h"
#include "platform/engine/files/movie_files.h"

namespace {

namespace fs = std::filesystem;
using movie_files_test::BuildMovie;
using movie_files_test::FileBytes;
using movie_files_test::Flatten;
using movie_files_test::FolderContents;
using movie_files_test::kFastStartFlags;
using movie_files_test::kReplaceFlags;
using movie_files_test::OpenMovie;
using movie_files_test::Record;
using movie_files_test::SaveMovieResource;
using movie_files_test::SoundTrack;
using movie_files_test::SpecFor;
using movie_files_test::VideoTrack;

class FileDecisions : public ::testing::Test {
  protected:
    void SetUp() override {
        movie_ = BuildMovie({"video and sound", 600, {VideoTrack(12), SoundTrack(5)}});
        ASSERT_NE(movie_, nullptr);
        // The old file: a different movie, so that any change to it shows.
        auto old = BuildMovie({"old", 600, {VideoTrack(3)}});
        ASSERT_EQ(Flatten(old.get(), target_), noErr);
        oldBytes_ = FileBytes(target_);
        ASSERT_FALSE(oldBytes_.empty());
    }
    void TearDown() override { engine_control::Reset(); }

    void ExpectOldFileKept() {
        EXPECT_EQ(FileBytes(target_), oldBytes_);
        EXPECT_EQ(FolderContents(folder_.Path()), std::vector<std::string>{"movie.mov"});
    }

    engine_test::TemporaryFolder folder_;
    fs::path target_ = folder_.Path() / "movie.mov";
    std::vector<uint8_t> oldBytes_;
    engine_test::OwnedMovie movie_;
};

TEST_F(FileDecisions, WithoutTheDeleteFlagAnExistingFileIsRefusedAndLeftAlone) {
    const FSSpec spec = SpecFor(target_);
    int16_t file = 0;
    Movie created = nullptr;
    EXPECT_EQ(CreateMovieFile(&spec, 0, smSystemScript, createMovieFileDontCreateResFile, &file,
                              &created),
              dupFNErr);
    EXPECT_EQ(GetMoviesError(), dupFNErr);
    EXPECT_EQ(file, 0);
    EXPECT_EQ(created, nullptr);
    ExpectOldFileKept();

    EXPECT_EQ(Flatten(movie_.get(), target_, kFastStartFlags, createMovieFileDontCreateResFile),
              dupFNErr);
    ExpectOldFileKept();

    int16_t resourceID = 7;
    FlattenMovie(movie_.get(), kFastStartFlags, &spec, 0, smSystemScript, 0, &resourceID, nullptr);
    EXPECT_EQ(GetMoviesError(), dupFNErr);
    EXPECT_EQ(resourceID, 7);
    ExpectOldFileKept();
}

TEST_F(FileDecisions, DeletingAFileAnOpenMovieReadsMediaFromIsRefusedUntilItIsDisposedOf) {
    auto reading = OpenMovie(target_);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(SaveMovieResource(movie_.get(), target_), engine::fBsyErr);
    EXPECT_EQ(GetMoviesError(), engine::fBsyErr);
    ExpectOldFileKept();

    reading.reset();
    EXPECT_EQ(SaveMovieResource(movie_.get(), target_), noErr);
    auto saved = OpenMovie(target_);
    ASSERT_NE(saved, nullptr);
    movie_files_test::ExpectSameMovie(Record(movie_), Record(saved));
}

TEST_F(FileDecisions, FlatteningOntoTheMoviesOwnFileWorksAndTheMovieReadsOn) {
    auto reading = OpenMovie(target_);
    ASSERT_NE(reading, nullptr);
    // The movie reads from the file it replaces, through the file it holds open.
    ASSERT_EQ(Flatten(reading.get(), target_), noErr);
    auto reopened = OpenMovie(target_);
    ASSERT_NE(reopened, nullptr);
    movie_files_test::ExpectSameMovie(Record(reading), Record(reopened));
    EXPECT_EQ(FolderContents(folder_.Path()), std::vector<std::string>{"movie.mov"});

    // Saving the movie resource onto its own open file copies the media it reads from there.
    const FSSpec spec = SpecFor(target_);
    int16_t file = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &file, fsRdWrPerm), noErr);
    ASSERT_EQ(AddMovieResource(reopened.get(), file, nullptr, nullptr), noErr);
    EXPECT_EQ(CloseMovieFile(file), noErr);
    auto updated = OpenMovie(target_);
    ASSERT_NE(updated, nullptr);
    movie_files_test::ExpectSameMovie(Record(reading), Record(updated));
}

TEST_F(FileDecisions, CloseMovieFileOnlyClosesAndAReplacementNeverWrittenGoesWithIt) {
    const FSSpec spec = SpecFor(target_);
    int16_t file = 0;
    ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript,
                              kReplaceFlags | createMovieFileDontCreateMovie, &file, nullptr),
              noErr);
    EXPECT_EQ(FileBytes(target_), oldBytes_);
    EXPECT_EQ(CloseMovieFile(file), noErr);
    ExpectOldFileKept();
}

// One way of writing onto the target, with the call whose error tells the outcome.
struct Save {
    const char* name;
    std::function<OSErr(Movie, const fs::path&)> run;
};

OSErr SaveByResource(Movie movie, const fs::path& path) {
    return SaveMovieResource(movie, path);
}

OSErr SaveByFlattenMovieData(Movie movie, const fs::path& path) {
    return Flatten(movie, path);
}

OSErr SaveByFlattenMovie(Movie movie, const fs::path& path) {
    const FSSpec spec = SpecFor(path);
    FlattenMovie(movie, kFastStartFlags, &spec, 0, smSystemScript, kReplaceFlags, nullptr, nullptr);
    return GetMoviesError();
}

const Save kSaves[] = {
    {"AddMovieResource", SaveByResource},
    {"FlattenMovieData", SaveByFlattenMovieData},
    {"FlattenMovie", SaveByFlattenMovie},
};

TEST_F(FileDecisions, AFailureAtAnyStepOfAWriteLeavesTheOldFileByteForByte) {
    struct Failure {
        std::string_view step;
        OSErr error;
    };
    const Failure failures[] = {
        {engine::write_steps::kCreateFile, permErr},
        {engine::write_steps::kWriteMovieResource, engine::dskFulErr},
        {engine::write_steps::kWriteMovieData, ioErr},
        {engine::write_steps::kReadMediaData, eofErr},
        {engine::write_steps::kReplaceFile, permErr},
    };
    for (const Save& save : kSaves) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(save.name) + " failing at " + std::string(failure.step));
            engine_control::FailNextCall(std::string(failure.step), failure.error);
            EXPECT_EQ(save.run(movie_.get(), target_), failure.error);
            ExpectOldFileKept();
            engine_control::Reset();
        }
        // Without a failure the same save replaces the file.
        SCOPED_TRACE(save.name);
        ASSERT_EQ(save.run(movie_.get(), target_), noErr);
        auto saved = OpenMovie(target_);
        ASSERT_NE(saved, nullptr);
        movie_files_test::ExpectSameMovie(Record(movie_), Record(saved));
        saved.reset();
        ASSERT_EQ(Flatten(BuildMovie({"old", 600, {VideoTrack(3)}}).get(), target_), noErr);
        oldBytes_ = FileBytes(target_);
    }
}

TEST_F(FileDecisions, AFileTheUserMadeReadOnlyIsNotReplaced) {
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(target_, readOnly);
    for (const Save& save : kSaves) {
        SCOPED_TRACE(save.name);
        EXPECT_EQ(save.run(movie_.get(), target_), wrPermErr);
        EXPECT_EQ(GetMoviesError(), wrPermErr);
        ExpectOldFileKept();
        EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, readOnly);
    }
    // Writable again, it is replaced as any other file.
    fs::permissions(target_, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(Flatten(movie_.get(), target_), noErr);
    movie_files_test::ExpectSameMovie(Record(movie_), Record(OpenMovie(target_)));
}

TEST_F(FileDecisions, APathEndingInASeparatorNamesNoFileToWrite) {
    const std::string folderPath = folder_.Path().u8string();
    for (const std::string& path :
         {target_.u8string() + "/", folderPath + "/new.mov/", folderPath + "/new.mov\\"}) {
        SCOPED_TRACE(path);
        FSSpec spec{};
        EXPECT_EQ(UTF8PathNameToFSSpec(path.c_str(), &spec, 0), bdNamErr);
        EXPECT_EQ(int32_t{spec.parID}, 0) << "no FSSpec was made";
    }
    ExpectOldFileKept();
    // A folder may still be named so.
    FSSpec folder{};
    EXPECT_EQ(UTF8PathNameToFSSpec((folderPath + "/").c_str(), &folder, 0), noErr);
}

#if !defined(_WIN32)
TEST_F(FileDecisions, SavingThroughASymbolicLinkReplacesTheFileItPointsToAndKeepsTheLink) {
    const fs::path links = folder_.Path() / "links";
    fs::create_directory(links);
    const fs::path link = links / "movie link.mov";
    const fs::path pointsTo = fs::path("..") / "movie.mov";
    fs::create_symlink(pointsTo, link);
    for (const Save& save : kSaves) {
        SCOPED_TRACE(save.name);
        ASSERT_EQ(save.run(movie_.get(), link), noErr);
        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(fs::read_symlink(link), pointsTo);
        EXPECT_EQ(FolderContents(links), std::vector<std::string>{"movie link.mov"});
        EXPECT_EQ(FolderContents(folder_.Path()), (std::vector<std::string>{"links", "movie.mov"}));
        movie_files_test::ExpectSameMovie(Record(movie_), Record(OpenMovie(target_)));
        ASSERT_EQ(Flatten(BuildMovie({"old", 600, {VideoTrack(3)}}).get(), target_), noErr);
    }
}
#endif

TEST_F(FileDecisions, AFailedWriteOfANewFileLeavesNoPartOfIt) {
    const fs::path fresh = folder_.Path() / "fresh.mov";
    engine_control::FailNextCall(std::string(engine::write_steps::kWriteMovieData), ioErr);
    EXPECT_EQ(Flatten(movie_.get(), fresh), ioErr);
    EXPECT_FALSE(fs::exists(fresh));

    // CreateMovieFile makes the new file at once; a failed AddMovieResource leaves it empty.
    engine_control::FailNextCall(std::string(engine::write_steps::kWriteMovieResource), ioErr);
    EXPECT_EQ(SaveMovieResource(movie_.get(), fresh), ioErr);
    ASSERT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
    EXPECT_EQ(FileBytes(target_), oldBytes_);
    EXPECT_EQ(FolderContents(folder_.Path()), (std::vector<std::string>{"fresh.mov", "movie.mov"}));
}

}  // namespace

namespace {

TEST_F(FileDecisions, EachMovieFileRoutineFailsOnceWhenAskedAndChangesNothing) {
    const FSSpec spec = SpecFor(target_);
    const FSSpec fresh = SpecFor(folder_.Path() / "fresh.mov");
    int16_t open = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &open, fsRdWrPerm), noErr);
    struct Case {
        const char* routine;
        std::function<OSErr()> call;
    };
    const Case cases[] = {
        {"OpenMovieFile",
         [&] {
             int16_t file = 0;
             const OSErr error = OpenMovieFile(&spec, &file, fsRdPerm);
             EXPECT_EQ(file, 0);
             return error;
         }},
        {"NewMovieFromFile",
         [&] {
             Movie movie = reinterpret_cast<Movie>(&open);
             const OSErr error = NewMovieFromFile(&movie, open, nullptr, nullptr, 0, nullptr);
             EXPECT_EQ(movie, nullptr);
             return error;
         }},
        {"CreateMovieFile",
         [&] {
             int16_t file = 0;
             Movie movie = reinterpret_cast<Movie>(&file);
             const OSErr error = CreateMovieFile(&fresh, 0, 0, 0, &file, &movie);
             EXPECT_EQ(file, 0);
             EXPECT_EQ(movie, nullptr);
             return error;
         }},
        {"AddMovieResource",
         [&] { return AddMovieResource(movie_.get(), open, nullptr, nullptr); }},
        {"FlattenMovieData",
         [&] {
             EXPECT_EQ(FlattenMovieData(movie_.get(), kFastStartFlags, &fresh, 0, 0, kReplaceFlags),
                       nullptr);
             return GetMoviesError();
         }},
        {"FlattenMovie",
         [&] {
             FlattenMovie(movie_.get(), kFastStartFlags, &fresh, 0, 0, kReplaceFlags, nullptr,
                          nullptr);
             return GetMoviesError();
         }},
        {"CloseMovieFile", [&] { return CloseMovieFile(open); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        engine_control::FailNextCall(c.routine, ioErr);
        EXPECT_EQ(c.call(), ioErr);
        EXPECT_EQ(GetMoviesError(), ioErr);
        ExpectOldFileKept();
    }
    // The number is still open: the failed CloseMovieFile did not close it.
    EXPECT_EQ(CloseMovieFile(open), noErr);
}

}  // namespace
