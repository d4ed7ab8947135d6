#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/movie_comparison.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/files/movie_files.h"
#include "platform/engine/model/alias_records.h"

namespace {

namespace fs = std::filesystem;
using engine::FourCC;
using movie_files_test::AtomsIn;
using movie_files_test::BuildMovie;
using movie_files_test::ExpectSameMovie;
using movie_files_test::FileBytes;
using movie_files_test::FindAtom;
using movie_files_test::Flatten;
using movie_files_test::MovieFixture;
using movie_files_test::OpenMovie;
using movie_files_test::Probe;
using movie_files_test::ProbedStream;
using movie_files_test::Record;
using movie_files_test::SaveMovieResource;
using movie_files_test::SoundTrack;
using movie_files_test::SpecFor;
using movie_files_test::TypesOf;
using movie_files_test::VideoTrack;

std::vector<OSType> FileLayout(const fs::path& file) {
    const std::vector<uint8_t> bytes = FileBytes(file);
    return TypesOf(AtomsIn(bytes, 0, bytes.size()));
}

class MovieFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        auto movie = BuildMovie({"small", 600, {VideoTrack(5), SoundTrack(3)}});
        ASSERT_EQ(Flatten(movie.get(), movieFile_), noErr);
    }

    engine_test::TemporaryFolder folder_;
    fs::path movieFile_ = folder_.Path() / "movie.mov";
};

TEST_F(MovieFiles, OpenMovieFileChecksItsArguments) {
    folder_.MakeFile("empty.mov");
    fs::create_directory(folder_.Path() / "folder.mov");
    const FSSpec movie = SpecFor(movieFile_);
    const FSSpec missing = SpecFor(folder_.Path() / "missing.mov");
    const FSSpec folder = SpecFor(folder_.Path() / "folder.mov");
    FSSpec notTheEngines{};
    notTheEngines.vRefNum = 3;
    struct Case {
        const char* what;
        const FSSpec* spec;
        int8_t permission;
        bool givesNumber;
        OSErr expected;
    };
    const Case cases[] = {
        {"read", &movie, fsRdPerm, true, noErr},
        {"current permission", &movie, fsCurPerm, true, noErr},
        {"read and write", &movie, fsRdWrPerm, true, noErr},
        {"no spec", nullptr, fsRdPerm, true, paramErr},
        {"an FSSpec the engine did not make", &notTheEngines, fsRdPerm, true, paramErr},
        {"no number", &movie, fsRdPerm, false, paramErr},
        {"missing file", &missing, fsRdPerm, true, fnfErr},
        {"a folder", &folder, fsRdPerm, true, fnfErr},
        {"unknown permission", &movie, 9, true, paramErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int16_t number = -5;
        const OSErr result = OpenMovieFile(c.spec, c.givesNumber ? &number : nullptr, c.permission);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(GetMoviesError(), c.expected);
        if (c.expected == noErr) {
            EXPECT_GT(number, 0);
            EXPECT_EQ(CloseMovieFile(number), noErr);
        } else {
            EXPECT_EQ(number, -5);
        }
    }
}

TEST_F(MovieFiles, OneReferenceNumberAtATimeWritesAFileAndNumbersAreNotReusedAtOnce) {
    const FSSpec spec = SpecFor(movieFile_);
    int16_t writer = 0;
    int16_t reader = 0;
    int16_t second = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &writer, fsRdWrPerm), noErr);
    EXPECT_EQ(OpenMovieFile(&spec, &second, fsWrPerm), opWrErr);
    ASSERT_EQ(OpenMovieFile(&spec, &reader, fsRdPerm), noErr);
    EXPECT_NE(reader, writer);
    // The current permission is what is left: reading only, while another number writes.
    int16_t current = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &current, fsCurPerm), noErr);
    auto movie = BuildMovie({"video", 600, {VideoTrack(1)}});
    EXPECT_EQ(AddMovieResource(movie.get(), current, nullptr, nullptr), wrPermErr);
    EXPECT_EQ(CloseMovieFile(current), noErr);
    EXPECT_EQ(CloseMovieFile(writer), noErr);
    EXPECT_EQ(CloseMovieFile(writer), engine::rfNumErr);
    EXPECT_EQ(GetMoviesError(), engine::rfNumErr);
    ASSERT_EQ(OpenMovieFile(&spec, &second, fsRdWrPerm), noErr);
    EXPECT_NE(second, writer);
    EXPECT_EQ(CloseMovieFile(second), noErr);
    EXPECT_EQ(CloseMovieFile(reader), noErr);
}

TEST_F(MovieFiles, NewMovieFromFileLoadsTheDataForkMovie) {
    const FSSpec spec = SpecFor(movieFile_);
    int16_t file = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &file, fsRdPerm), noErr);
    struct Case {
        const char* what;
        int16_t resourceID;
        int16_t flags;
        OSErr expected;
    };
    const Case cases[] = {
        {"first movie, active", 0, newMovieActive, noErr},
        {"the data fork's, inactive", movieInDataForkResID, 0, noErr},
        {"a resource this file cannot have", 128, newMovieActive, resNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Movie movie = reinterpret_cast<Movie>(&file);
        int16_t resourceID = c.resourceID;
        unsigned char name[256] = {5, 'x'};
        Boolean changed = true;
        EXPECT_EQ(NewMovieFromFile(&movie, file, &resourceID, name, c.flags, &changed), c.expected);
        EXPECT_EQ(GetMoviesError(), c.expected);
        if (c.expected != noErr) {
            EXPECT_EQ(movie, nullptr);
            continue;
        }
        engine_test::OwnedMovie owned(movie);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(resourceID, movieInDataForkResID);
        EXPECT_EQ(name[0], 0);
        EXPECT_FALSE(changed);
        EXPECT_EQ(GetMovieActive(movie), (c.flags & newMovieActive) != 0);
        EXPECT_EQ(GetMovieTrackCount(movie), 2);
    }
    // Null outputs may be left out, but not the movie's.
    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr), noErr);
    DisposeMovie(movie);
    EXPECT_EQ(NewMovieFromFile(nullptr, file, nullptr, nullptr, 0, nullptr), paramErr);
    EXPECT_EQ(CloseMovieFile(file), noErr);
    EXPECT_EQ(NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr), engine::rfNumErr);
    EXPECT_EQ(movie, nullptr);
}

TEST_F(MovieFiles, NewMovieFromFileOnAFileWithoutAMovieOrWithoutReadAccess) {
    const FSSpec spec = SpecFor(movieFile_);
    int16_t file = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &file, fsWrPerm), noErr);
    Movie movie = nullptr;
    EXPECT_EQ(NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr), permErr);
    EXPECT_EQ(CloseMovieFile(file), noErr);

    // Atoms, but no movie among them.
    movie_files_test::WriteFileBytes(folder_.Path() / "free.mov",
                                     {0, 0, 0, 16, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(OpenMovie(folder_.Path() / "free.mov", noMovieFound), nullptr);
}

TEST_F(MovieFiles, TheFileAMovieIsReadFromStaysOpenWhileTheMovieLives) {
    auto movie = OpenMovie(movieFile_);
    ASSERT_NE(movie, nullptr);
    const std::vector<uint8_t> bytes = FileBytes(movieFile_);
    fs::remove(movieFile_);
    // The samples still come from the file the movie opened.
    auto copy = BuildMovie({"small", 600, {VideoTrack(5), SoundTrack(3)}});
    movie_files_test::ExpectSameSamples(*Record(copy).tracks[0]->media,
                                        *Record(movie).tracks[0]->media);
    EXPECT_TRUE(engine::IsFileReadByLiveMovie(movieFile_.string()));
    movie.reset();
    EXPECT_FALSE(engine::IsFileReadByLiveMovie(movieFile_.string()));
}

TEST_F(MovieFiles, CreateMovieFileFollowsItsFlags) {
    struct Case {
        const char* what;
        bool exists;
        uint32_t flags;
        bool opens;
        bool makesMovie;
        OSErr expected;
        bool oldFileStays;
    };
    const Case cases[] = {
        {"new file", false, createMovieFileDontCreateResFile, true, true, noErr, false},
        {"new file, no movie", false, createMovieFileDontCreateMovie, true, false, noErr, false},
        {"new file, not opened", false, createMovieFileDontOpenFile, false, true, noErr, false},
        {"existing file", true, createMovieFileDontCreateResFile, false, false, dupFNErr, true},
        // Replaced only when the movie resource is written; closing first keeps it.
        {"existing file, deleted", true, createMovieFileDeleteCurFile, true, true, noErr, true},
        // Nothing will write it, so it is replaced by an empty file at once.
        {"existing file, deleted, not opened", true,
         createMovieFileDeleteCurFile | createMovieFileDontOpenFile, false, false, noErr, false},
    };
    const std::vector<uint8_t> old = FileBytes(movieFile_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder_.Path() / "created.mov";
        fs::remove(path);
        if (c.exists) {
            movie_files_test::WriteFileBytes(path, old);
        }
        const FSSpec spec = SpecFor(path);
        int16_t file = 0;
        Movie movie = reinterpret_cast<Movie>(&file);
        EXPECT_EQ(CreateMovieFile(&spec, FourCC("TVOD"), smSystemScript,
                                  static_cast<int32_t>(c.flags), &file, &movie),
                  c.expected);
        EXPECT_EQ(GetMoviesError(), c.expected);
        EXPECT_EQ(file != 0, c.opens);
        const bool movieMade =
            c.expected == noErr && (c.flags & createMovieFileDontCreateMovie) == 0;
        if ((c.flags & createMovieFileDontCreateMovie) == 0) {
            EXPECT_EQ(movie != nullptr, movieMade);
        }
        if (movieMade) {
            engine_test::OwnedMovie owned(movie);
            EXPECT_TRUE(GetMovieActive(movie));
            EXPECT_EQ(GetMovieTrackCount(movie), 0);
            EXPECT_EQ(Record(owned).filePath, path.string());
        }
        ASSERT_TRUE(fs::exists(path));
        if (file != 0) {
            EXPECT_EQ(CloseMovieFile(file), noErr);
        }
        EXPECT_EQ(FileBytes(path), c.oldFileStays ? old : std::vector<uint8_t>{});
        EXPECT_EQ(movie_files_test::FolderContents(folder_.Path()),
                  (std::vector<std::string>{"created.mov", "movie.mov"}));
    }
    EXPECT_EQ(CreateMovieFile(nullptr, 0, 0, 0, nullptr, nullptr), paramErr);
    const FSSpec folderSpec = SpecFor(folder_.Path() / "created.mov");
    fs::remove_all(folder_.Path() / "created.mov");
    fs::create_directory(folder_.Path() / "created.mov");
    EXPECT_EQ(CreateMovieFile(&folderSpec, 0, 0, createMovieFileDeleteCurFile, nullptr, nullptr),
              dupFNErr);
}

std::vector<MovieFixture> ResourceFixtures() {
    return {
        {"video", 600, {VideoTrack(8)}},
        {"video and sound", 600, {VideoTrack(10), SoundTrack(6)}},
        {"no samples at all", 600, {}},
    };
}

TEST_F(MovieFiles, AddMovieResourceWritesMediaHeldInMemoryIntoTheFileAndReadsBack) {
    for (const MovieFixture& fixture : ResourceFixtures()) {
        SCOPED_TRACE(fixture.name);
        auto movie = BuildMovie(fixture);
        const fs::path path = folder_.Path() / "saved.mov";
        ASSERT_EQ(SaveMovieResource(movie.get(), path), noErr);
        const bool hasData = !fixture.tracks.empty();
        const std::vector<OSType> withData = {FourCC("ftyp"), FourCC("mdat"), FourCC("moov")};
        const std::vector<OSType> withoutData = {FourCC("ftyp"), FourCC("moov")};
        EXPECT_EQ(FileLayout(path), hasData ? withData : withoutData);
        auto saved = OpenMovie(path);
        ASSERT_NE(saved, nullptr);
        ExpectSameMovie(Record(movie), Record(saved));
        saved.reset();
        // The media stays in memory, so a second save writes the same file.
        const std::vector<uint8_t> first = FileBytes(path);
        ASSERT_EQ(SaveMovieResource(movie.get(), path), noErr);
        EXPECT_EQ(FileBytes(path), first);
    }
}

TEST_F(MovieFiles, AddMovieResourceChecksItsArgumentsAndNamesTheDataFork) {
    auto movie = BuildMovie({"video", 600, {VideoTrack(2)}});
    const FSSpec spec = SpecFor(movieFile_);
    int16_t reading = 0;
    ASSERT_EQ(OpenMovieFile(&spec, &reading, fsRdPerm), noErr);
    int16_t resourceID = 0;
    EXPECT_EQ(AddMovieResource(movie.get(), reading, &resourceID, nullptr), wrPermErr);
    EXPECT_EQ(resourceID, 0);
    EXPECT_EQ(AddMovieResource(movie.get(), 31000, &resourceID, nullptr), engine::rfNumErr);
    int notAMovie = 0;
    EXPECT_EQ(AddMovieResource(reinterpret_cast<Movie>(&notAMovie), reading, &resourceID, nullptr),
              invalidMovie);
    EXPECT_EQ(CloseMovieFile(reading), noErr);

    int16_t writing = 0;
    const FSSpec fresh = SpecFor(folder_.Path() / "fresh.mov");
    ASSERT_EQ(CreateMovieFile(&fresh, 0, 0, createMovieFileDontCreateMovie, &writing, nullptr),
              noErr);
    for (const int16_t asked : {int16_t{0}, int16_t{128}, int16_t{movieInDataForkResID}}) {
        resourceID = asked;
        const unsigned char name[] = {4, 'n', 'a', 'm', 'e'};
        EXPECT_EQ(AddMovieResource(movie.get(), writing, &resourceID, name), noErr);
        EXPECT_EQ(resourceID, movieInDataForkResID);
    }
    EXPECT_EQ(CloseMovieFile(writing), noErr);
}

// A save of only the movie resource, for a movie that reads its media from other files.
class ReferencesToOtherFiles : public MovieFiles {
  protected:
    void SetUp() override {
        MovieFiles::SetUp();
        fs::create_directories(folder_.Path() / "media");
        fs::create_directories(folder_.Path() / "edit");
        ASSERT_EQ(Flatten(BuildMovie({"media", 600, {VideoTrack(9), SoundTrack(4)}}).get(), media_),
                  noErr);
        source_ = OpenMovie(media_);
        ASSERT_NE(source_, nullptr);
    }

    fs::path media_ = folder_.Path() / "media" / "clip.mov";
    fs::path edit_ = folder_.Path() / "edit" / "edit.mov";
    engine_test::OwnedMovie source_;
};

TEST_F(ReferencesToOtherFiles, TheFileHoldsOnlyTheMovieWithAnAliasFirstInEachDref) {
    ASSERT_EQ(SaveMovieResource(source_.get(), edit_), noErr);
    EXPECT_EQ(FileLayout(edit_), (std::vector<OSType>{FourCC("ftyp"), FourCC("moov")}));
    const std::vector<uint8_t> bytes = FileBytes(edit_);
    const OSType moov = FourCC("moov"), trak = FourCC("trak");
    const auto dref = FindAtom(
        bytes, {moov, trak, FourCC("mdia"), FourCC("minf"), FourCC("dinf"), FourCC("dref")});
    ASSERT_TRUE(dref.has_value());
    EXPECT_EQ(movie_files_test::ReadU32(bytes, dref->offset + 12), 1u);  // one entry
    const uint64_t entry = dref->offset + 16;
    EXPECT_EQ(movie_files_test::ReadU32(bytes, entry + 4), AliasDataHandlerSubType);
    EXPECT_EQ(movie_files_test::ReadU32(bytes, entry + 8), 0u);  // not the file itself
    const auto fields = engine::ParseAliasRecord(bytes.data() + entry + 12,
                                                 movie_files_test::ReadU32(bytes, entry) - 12);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->levelsFrom, 2);
    EXPECT_EQ(fields->levelsTo, 2);
    EXPECT_EQ(fields->absolutePath, std::optional<std::string>(media_.string()));

    auto reopened = OpenMovie(edit_);
    ASSERT_NE(reopened, nullptr);
    ExpectSameMovie(Record(source_), Record(reopened));
}

TEST_F(ReferencesToOtherFiles, FfprobeFollowsTheReferences) {
    ASSERT_EQ(SaveMovieResource(source_.get(), edit_), noErr);
    const std::vector<ProbedStream> media = Probe(media_);
    const std::vector<ProbedStream> edit = Probe(edit_, "-enable_drefs 1");
    ASSERT_EQ(edit.size(), media.size());
    for (std::size_t index = 0; index < media.size(); ++index) {
        SCOPED_TRACE(index);
        for (const char* key : {"codec_name", "duration", "nb_read_frames"}) {
            EXPECT_EQ(edit[index].at(key), media[index].at(key)) << key;
        }
    }
}

TEST_F(ReferencesToOtherFiles, TheRelativeRouteStillLeadsThereAfterBothFoldersMove) {
    ASSERT_EQ(SaveMovieResource(source_.get(), edit_), noErr);
    source_.reset();
    const fs::path moved = folder_.Path() / "moved";
    fs::create_directories(moved);
    fs::rename(folder_.Path() / "media", moved / "media");
    fs::rename(folder_.Path() / "edit", moved / "edit");
    auto reopened = OpenMovie(moved / "edit" / "edit.mov");
    ASSERT_NE(reopened, nullptr);
    auto original = OpenMovie(moved / "media" / "clip.mov");
    ASSERT_NE(original, nullptr);
    ExpectSameMovie(Record(original), Record(reopened));
}

TEST_F(ReferencesToOtherFiles, MediaHeldInMemoryGoesIntoTheFileBesideTheReferences) {
    // Tracks from the file, and one added in memory.
    movie_files_test::AddTrack(source_.get(), SoundTrack(5), 7);
    const MovieRecord& record = Record(source_);

    ASSERT_EQ(SaveMovieResource(source_.get(), edit_), noErr);
    EXPECT_EQ(FileLayout(edit_),
              (std::vector<OSType>{FourCC("ftyp"), FourCC("mdat"), FourCC("moov")}));
    auto reopened = OpenMovie(edit_);
    ASSERT_NE(reopened, nullptr);
    ExpectSameMovie(record, Record(reopened));
    const MediaRecord& media = *Record(reopened).tracks[0]->media;
    const MediaRecord& inFile = *Record(reopened).tracks[2]->media;
    ASSERT_FALSE(media.dataReferences.empty());
    ASSERT_FALSE(inFile.dataReferences.empty());
    EXPECT_EQ(media.dataReferences[0].path, media_.string());
    EXPECT_EQ(inFile.dataReferences[0].path, edit_.string());
}

}  // namespace

namespace {

TEST_F(MovieFiles, AMovieMadeByCreateMovieFileIsSavedIntoItsOwnFile) {
    const fs::path path = folder_.Path() / "made.mov";
    const FSSpec spec = SpecFor(path);
    int16_t file = 0;
    Movie made = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, FourCC("TVOD"), smSystemScript,
                              createMovieFileDeleteCurFile | createMovieFileDontCreateResFile,
                              &file, &made),
              noErr);
    engine_test::OwnedMovie movie(made);
    movie_files_test::AddTrack(made, VideoTrack(7), 0);
    movie_files_test::AddTrack(made, SoundTrack(2), 1);
    int16_t resourceID = movieInDataForkResID;
    ASSERT_EQ(AddMovieResource(made, file, &resourceID, nullptr), noErr);
    ASSERT_EQ(CloseMovieFile(file), noErr);
    auto saved = OpenMovie(path);
    ASSERT_NE(saved, nullptr);
    ExpectSameMovie(Record(movie), Record(saved));
}

TEST_F(ReferencesToOtherFiles, MediaThatCannotBeFoundIsKeptReferencedButCannotBeFlattened) {
    ASSERT_EQ(SaveMovieResource(source_.get(), edit_), noErr);
    source_.reset();
    fs::remove(media_);
    auto lost = OpenMovie(edit_);
    ASSERT_NE(lost, nullptr);
    ASSERT_EQ(GetMovieTrackCount(lost.get()), 2);

    const fs::path flat = folder_.Path() / "edit" / "flat.mov";
    EXPECT_EQ(Flatten(lost.get(), flat), couldNotResolveDataRef);
    EXPECT_FALSE(fs::exists(flat));

    // A save of the movie resource writes the references back as they were, wherever it goes.
    const fs::path again = folder_.Path() / "again.mov";
    ASSERT_EQ(SaveMovieResource(lost.get(), again), noErr);
    const std::vector<OSType> path = {FourCC("moov"), FourCC("trak"), FourCC("mdia"),
                                      FourCC("minf"), FourCC("dinf"), FourCC("dref")};
    const std::vector<uint8_t> before = FileBytes(edit_);
    const std::vector<uint8_t> after = FileBytes(again);
    const auto oldReference = FindAtom(before, path);
    const auto newReference = FindAtom(after, path);
    ASSERT_TRUE(oldReference && newReference);
    EXPECT_EQ(
        std::vector<uint8_t>(
            after.begin() + static_cast<std::ptrdiff_t>(newReference->offset),
            after.begin() + static_cast<std::ptrdiff_t>(newReference->offset + newReference->size)),
        std::vector<uint8_t>(before.begin() + static_cast<std::ptrdiff_t>(oldReference->offset),
                             before.begin() + static_cast<std::ptrdiff_t>(oldReference->offset +
                                                                          oldReference->size)));
}

}  // namespace

namespace {

TEST(MovieResourceSave, AMovieFfmpegWroteIsReferencedWithAliasesAndAnAliasDataHandler) {
    const fs::path original = movie_files_test::FfmpegMovie(movie_files_test::kFfmpegMovies[0]);
    engine_test::TemporaryFolder folder;
    auto movie = OpenMovie(original);
    ASSERT_NE(movie, nullptr);
    const fs::path saved = folder.Path() / "reference.mov";
    ASSERT_EQ(SaveMovieResource(movie.get(), saved), noErr);

    const std::vector<uint8_t> bytes = FileBytes(saved);
    const std::vector<OSType> minf = {FourCC("moov"), FourCC("trak"), FourCC("mdia"),
                                      FourCC("minf")};
    std::vector<OSType> handler = minf;
    handler.push_back(FourCC("hdlr"));
    const auto dataHandler = FindAtom(bytes, handler);
    ASSERT_TRUE(dataHandler.has_value());
    // ffmpeg's file reads through a URL handler; references to it need the alias handler.
    EXPECT_EQ(movie_files_test::ReadU32(bytes, dataHandler->offset + 12), FourCC("dhlr"));
    EXPECT_EQ(movie_files_test::ReadU32(bytes, dataHandler->offset + 16), AliasDataHandlerSubType);

    auto reopened = OpenMovie(saved);
    ASSERT_NE(reopened, nullptr);
    ExpectSameMovie(Record(movie), Record(reopened));
    const std::vector<ProbedStream> before = Probe(original);
    const std::vector<ProbedStream> after = Probe(saved, "-enable_drefs 1");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t index = 0; index < before.size(); ++index) {
        SCOPED_TRACE(index);
        for (const char* key : {"codec_name", "duration", "nb_read_frames"}) {
            EXPECT_EQ(after[index].at(key), before[index].at(key)) << key;
        }
    }
}

}  // namespace
