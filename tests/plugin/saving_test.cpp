// Saving and flattening through the plugin, into temporary folders: the calls QuickTime gets,
// the results, the files written, and the files left alone when a save fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/movie_fixture.h"
#include "tests/temporary_folder.h"

namespace zyx_test {
namespace {

namespace fs = std::filesystem;
using studio::Value;

constexpr OSType kLoopingItem = engine::FourCC("LOOP");
const std::string kTVOD = std::to_string(0x54564F44);
const std::string kDefaultProgressProc = "0xffffffff";

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> RoutinesCalled() {
    std::vector<std::string> names;
    for (const engine_control::TraceEntry& entry : engine_control::Trace()) {
        names.push_back(entry.routine);
    }
    return names;
}

// The procedure the last SetMovieProgressProc call left, as traced; empty when none was made.
std::string LastProgressProc() {
    const auto calls = engine_control::TraceOf("SetMovieProgressProc");
    return calls.empty() ? std::string() : calls.back().arguments.at(1);
}

// The movie's one looping item as stored; none when it has none (or several).
std::optional<int32_t> LoopingItem(Movie movie) {
    UserData data = GetMovieUserData(movie);
    if (CountUserDataType(data, kLoopingItem) != 1) {
        return std::nullopt;
    }
    int32_t stored = 0;
    EXPECT_EQ(GetUserDataItem(data, &stored, sizeof stored, kLoopingItem, 1), noErr);
    return stored;
}

// What a save must keep: the time scale, the duration, the tracks (only the enabled ones when
// `enabledOnly`) with their durations, media and samples, and the looping item.
void ExpectSameMovie(Movie expected, Movie actual, bool enabledOnly) {
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(GetMovieTimeScale(actual), GetMovieTimeScale(expected));
    std::vector<Track> kept;
    for (int32_t index = 1; index <= GetMovieTrackCount(expected); ++index) {
        Track track = GetMovieIndTrack(expected, index);
        if (!enabledOnly || GetTrackEnabled(track)) {
            kept.push_back(track);
        }
    }
    ASSERT_EQ(GetMovieTrackCount(actual), static_cast<int32_t>(kept.size()));
    TimeValue longest = 0;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        SCOPED_TRACE("track " + std::to_string(index + 1));
        Track track = GetMovieIndTrack(actual, static_cast<int32_t>(index + 1));
        EXPECT_EQ(GetTrackDuration(track), GetTrackDuration(kept[index]));
        EXPECT_EQ(GetTrackEnabled(track), GetTrackEnabled(kept[index]));
        Media media = GetTrackMedia(track);
        Media wanted = GetTrackMedia(kept[index]);
        OSType type = 0;
        OSType wantedType = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        GetMediaHandlerDescription(wanted, &wantedType, nullptr, nullptr);
        EXPECT_EQ(type, wantedType);
        EXPECT_EQ(GetMediaTimeScale(media), GetMediaTimeScale(wanted));
        EXPECT_EQ(GetMediaDuration(media), GetMediaDuration(wanted));
        EXPECT_EQ(GetMediaSampleCount(media), GetMediaSampleCount(wanted));
        longest = std::max(longest, GetTrackDuration(kept[index]));
    }
    EXPECT_EQ(GetMovieDuration(actual), enabledOnly ? longest : GetMovieDuration(expected));
    EXPECT_EQ(LoopingItem(actual), LoopingItem(expected));
}

// The movie still draws its frames from its media.
void ExpectPlays(Movie movie) {
    for (TimeValue time : {TimeValue{0}, GetMovieDuration(movie) / 2}) {
        PicHandle picture = GetMoviePict(movie, time);
        EXPECT_NE(picture, nullptr) << "at " << time << ": " << GetMoviesError();
        if (picture != nullptr) {
            KillPicture(picture);
        }
    }
}

// What ffprobe reads of each stream: its type and duration in seconds.
std::vector<std::string> ProbedStreams(const fs::path& file) {
    const std::string command =
        "ffprobe -v quiet -show_entries stream=codec_type,duration -of csv=p=0 '" + file.string() +
        "'";
    std::vector<std::string> streams;
    std::FILE* pipe = zyx_portability::OpenCommandPipe(command);
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run ffprobe";
        return streams;
    }
    std::string output;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    EXPECT_EQ(zyx_portability::CloseCommandPipe(pipe), 0) << command;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        streams.push_back(line);
    }
    return streams;
}

// Time scale 600: a second of ten frames, enabled, and half a second of five, disabled; the
// movie loops back and forth.
class Saving : public MovieObjectTest {
  protected:
    void SetUp() override {
        Movie movie = MakeVideoMovie(600, 10, 60);
        SetTrackEnabled(AddVideoTrack(movie, 600, 5, 60), false);
        Open(movie);
        Assign("LoopingZYX", Value::Integer(1));
        ASSERT_EQ(Call("LoopingZYX").integer, 1);
        ASSERT_TRUE(LoopingItem(movie_).has_value());
    }
    void TearDown() override {
        MovieObjectTest::TearDown();
        engine_control::Reset();
    }

    // Calls a method on any movie object, checking the ledger as Call does.
    Value CallOn(studio::Object* self, const char* name,
                 const std::vector<studio::Argument>& args) {
        const studio::Ledger before = host_->ledger();
        const Value result = host_->Call(Method(name, args.size()), self, args);
        EXPECT_EQ(host_->ledger(), before) << name << ": " << studio::Describe(host_->ledger());
        return result;
    }

    // A folder item for the path, or nil for none; released with ReleaseItem.
    studio::Object* Item(const std::optional<fs::path>& path) {
        return path ? host_->NewFolderItem(path->string()) : nullptr;
    }
    void ReleaseItem(studio::Object* item) {
        if (item != nullptr) {
            host_->Release(item);
        }
    }

    // Booleans cross as one byte: any nonzero value is true.
    int32_t Save(studio::Object* self, const std::optional<fs::path>& path, uint8_t flatten,
                 uint8_t activeTracksOnly) {
        studio::Object* item = Item(path);
        const int32_t result = CallOn(self, "SaveZYX",
                                      {Value::Reference(item), Value::Boolean(flatten),
                                       Value::Boolean(activeTracksOnly)})
                                   .integer;
        ReleaseItem(item);
        return result;
    }
    int32_t Save(const std::optional<fs::path>& path, uint8_t flatten, uint8_t activeTracksOnly) {
        return Save(self_, path, flatten, activeTracksOnly);
    }

    // A null creator or resource name passes nil.
    int32_t Flatten(studio::Object* self, const std::optional<fs::path>& path, const char* creator,
                    uint8_t replaceFile, const char* resourceName = nullptr) {
        studio::Object* item = Item(path);
        studio::String* creatorText =
            creator != nullptr ? host_->NewString(creator, studio::kUTF8) : nullptr;
        studio::String* nameText =
            resourceName != nullptr ? host_->NewString(resourceName, studio::kUTF8) : nullptr;
        const int32_t result = CallOn(self, "FlattenMovieZYX",
                                      {Value::Reference(item), Value::Text(creatorText),
                                       Value::Boolean(replaceFile), Value::Text(nameText)})
                                   .integer;
        for (studio::String* text : {creatorText, nameText}) {
            if (text != nullptr) {
                host_->Release(text);
            }
        }
        ReleaseItem(item);
        return result;
    }
    int32_t Flatten(const std::optional<fs::path>& path, const char* creator, uint8_t replaceFile,
                    const char* resourceName = nullptr) {
        return Flatten(self_, path, creator, replaceFile, resourceName);
    }

    // The file opened as the host opens movies; null, with a failure, when it cannot be.
    studio::Object* Reopen(const fs::path& path) {
        OSErr error = noErr;
        studio::Object* object = host_->NewMovieObjectFromFile(path.u8string(), &error);
        EXPECT_EQ(error, noErr) << path;
        return object;
    }
    void ExpectReopensAsSaved(const fs::path& path, bool enabledOnly) {
        studio::Object* reopened = Reopen(path);
        ASSERT_NE(reopened, nullptr);
        ExpectSameMovie(movie_, host_->MovieOf(reopened), enabledOnly);
        EXPECT_EQ(CallOn(reopened, "LoopingZYX", {}).integer, 1) << "palindrome, as assigned";
        ExpectPlays(host_->MovieOf(reopened));
        host_->Release(reopened);
    }

    const zyx_test::TemporaryFolder scratch_{"zyx-saving"};
    const fs::path folder_ = scratch_.Path();
};

struct SaveCase {
    bool flatten;
    bool activeTracksOnly;
    std::vector<std::string> routines;
    const char* flattenFlags;  // FlattenMovieData's, when it is called
};

TEST_F(Saving, EachWayOfSavingWritesAMovieThatReopensAsSaved) {
    const std::vector<std::string> resourceOnly = {
        "NativePathNameToFSSpec", "SetMovieProgressProc", "CreateMovieFile",
        "AddMovieResource",       "CloseMovieFile",       "SetMovieProgressProc"};
    const std::vector<std::string> flattened = {"NativePathNameToFSSpec", "SetMovieProgressProc",
                                                "FlattenMovieData",       "GetMoviesError",
                                                "DisposeMovie",           "SetMovieProgressProc"};
    const SaveCase cases[] = {
        {false, false, resourceOnly, nullptr},
        {false, true, resourceOnly, nullptr},
        {true, false, flattened, "65"},
        {true, true, flattened, "69"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.flatten ? "flattened" : "resource only") +
                     (c.activeTracksOnly ? ", active tracks only" : ""));
        const fs::path file = folder_ / "saved.mov";
        fs::remove(file);
        engine_control::StartTrace();
        ASSERT_EQ(Save(file, c.flatten, c.activeTracksOnly), 0);
        EXPECT_EQ(RoutinesCalled(), c.routines);
        const auto installed = engine_control::TraceOf("SetMovieProgressProc").front().arguments;
        EXPECT_EQ(installed.at(1), kDefaultProgressProc);
        EXPECT_EQ(installed.at(2), "0");
        EXPECT_EQ(LastProgressProc(), "null") << "removed at the end";
        if (c.flatten) {
            const auto arguments = engine_control::TraceOf("FlattenMovieData").at(0).arguments;
            ASSERT_EQ(arguments.size(), 6u);
            EXPECT_EQ(arguments[1], c.flattenFlags);
            EXPECT_EQ(arguments[3], kTVOD);
            EXPECT_EQ(arguments[4], "-1") << "the system script";
            EXPECT_EQ(arguments[5], std::to_string(int32_t{-1879048192})) << "0x90000000";
        } else {
            const auto arguments = engine_control::TraceOf("CreateMovieFile").at(0).arguments;
            ASSERT_EQ(arguments.size(), 6u);
            EXPECT_EQ(arguments[1], kTVOD);
            EXPECT_EQ(arguments[2], "-1");
            EXPECT_EQ(arguments[3], std::to_string(int32_t{-1073741824})) << "0xC0000000";
            EXPECT_EQ(arguments[5], "null") << "no new movie wanted";
            EXPECT_EQ(engine_control::TraceOf("AddMovieResource").at(0).arguments.at(3), "null");
        }
        engine_control::StopTrace();
        // Without flattening the active-tracks flag means nothing.
        ExpectReopensAsSaved(file, c.flatten && c.activeTracksOnly);
    }
}

TEST_F(Saving, FlattenedFilesReadInFfprobeWithTheirStreamsAndDurations) {
    const fs::path saved = folder_ / "saved.mov";
    const fs::path active = folder_ / "active.mov";
    const fs::path flattened = folder_ / "flattened.mov";
    ASSERT_EQ(Save(saved, true, false), 0);
    ASSERT_EQ(Save(active, true, true), 0);
    ASSERT_EQ(Flatten(flattened, nullptr, true), 0);
    const std::vector<std::string> both = {"video,1.000000", "video,0.500000"};
    EXPECT_EQ(ProbedStreams(saved), both);
    EXPECT_EQ(ProbedStreams(flattened), both);
    EXPECT_EQ(ProbedStreams(active), std::vector<std::string>{"video,1.000000"});
}

struct Failure {
    const char* routine;
    OSErr error;
};

struct FailedSaveCase {
    bool flatten;
    std::vector<Failure> failures;
    int32_t result;
    bool fallsBack;     // FlattenMovie is called
    bool addsResource;  // AddMovieResource and CloseMovieFile are called
};

TEST_F(Saving, SaveZYXGivesQuickTimesErrorAndLeavesTheOldFileWhenTheSaveFails) {
    const FailedSaveCase cases[] = {
        {false, {{"CreateMovieFile", -34}}, -34, false, false},
        {false, {{"CreateReplacementFile", -54}}, -54, false, false},
        {false, {{"AddMovieResource", -108}}, -108, false, true},
        {false, {{"WriteMovieResource", -36}}, -36, false, true},
        {false, {{"WriteMovieData", -34}}, -34, false, true},
        {false, {{"ReplaceMovieFile", -61}}, -61, false, true},
        {true, {{"FlattenMovieData", -108}}, 0, true, false},
        {true, {{"WriteMovieData", -34}}, 0, true, false},
        {true, {{"ReadMediaData", -36}}, 0, true, false},
        {true, {{"FlattenMovieData", -108}, {"FlattenMovie", -34}}, -34, true, false},
        {true, {{"CreateReplacementFile", -54}, {"FlattenMovie", -50}}, -50, true, false},
        {true, {{"ReplaceMovieFile", -61}, {"FlattenMovie", -2019}}, -2019, true, false},
    };
    const fs::path file = folder_ / "older.mov";
    for (const FailedSaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.flatten ? "flattened, " : "resource only, ") +
                     c.failures.front().routine);
        WriteFile(file, "an older file");
        for (const Failure& failure : c.failures) {
            engine_control::FailNextCall(failure.routine, failure.error);
        }
        engine_control::StartTrace();
        EXPECT_EQ(Save(file, c.flatten, false), c.result);
        EXPECT_EQ(engine_control::TraceOf("FlattenMovie").size(), c.fallsBack ? 1u : 0u);
        EXPECT_EQ(engine_control::TraceOf("AddMovieResource").size(), c.addsResource ? 1u : 0u);
        EXPECT_EQ(engine_control::TraceOf("CloseMovieFile").size(), c.addsResource ? 1u : 0u)
            << "closed whatever AddMovieResource gave";
        EXPECT_EQ(LastProgressProc(), "null") << "removed on every path";
        engine_control::Reset();
        if (c.result != 0) {
            EXPECT_EQ(Contents(file), "an older file");
        } else {
            ExpectReopensAsSaved(file, false);
        }
    }
}

TEST_F(Saving, FlattenMovieZYXGivesQuickTimesErrorWithoutFallingBack) {
    const Failure failures[] = {
        {"FlattenMovieData", -108}, {"CreateReplacementFile", -54}, {"WriteMovieResource", -36},
        {"WriteMovieData", -34},    {"ReadMediaData", -36},         {"ReplaceMovieFile", -61},
    };
    const fs::path file = folder_ / "older.mov";
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.routine);
        WriteFile(file, "an older file");
        engine_control::FailNextCall(failure.routine, failure.error);
        engine_control::StartTrace();
        EXPECT_EQ(Flatten(file, nullptr, true), failure.error);
        EXPECT_TRUE(engine_control::TraceOf("FlattenMovie").empty());
        EXPECT_TRUE(engine_control::TraceOf("DisposeMovie").empty()) << "no movie was made";
        EXPECT_EQ(LastProgressProc(), kDefaultProgressProc);
        engine_control::Reset();
        EXPECT_EQ(Contents(file), "an older file");
    }
}

struct CreatorCase {
    const char* creator;  // null: nil
    uint32_t code;
};

TEST_F(Saving, FlattenMovieZYXTakesItsCreatorFromTheString) {
    const CreatorCase cases[] = {
        {nullptr, 0x54564F44},        // 'TVOD'
        {"TVOD", 0x54564F44},         //
        {"abcd", 0x61626364},         //
        {"abcdef", 0x61626364},       // the first four characters
        {"ab", 0x61622020},           // padded with spaces
        {"", 0x20202020},             // an empty string is not nil
        {"caf\xC3\xA9", 0x6361668E},  // MacRoman
    };
    for (const CreatorCase& c : cases) {
        SCOPED_TRACE(c.creator != nullptr ? c.creator : "nil");
        const fs::path file = folder_ / "flattened.mov";
        engine_control::StartTrace();
        ASSERT_EQ(Flatten(file, c.creator, true), 0);
        EXPECT_EQ(RoutinesCalled(),
                  (std::vector<std::string>{"NativePathNameToFSSpec", "SetMovieProgressProc",
                                            "FlattenMovieData", "DisposeMovie", "GetMoviesError"}))
            << "the error is read after the disposal, and the progress procedure stays";
        const auto arguments = engine_control::TraceOf("FlattenMovieData").at(0).arguments;
        ASSERT_EQ(arguments.size(), 6u);
        EXPECT_EQ(arguments[1], "65");
        EXPECT_EQ(arguments[3], std::to_string(c.code));
        EXPECT_EQ(arguments[4], "-2") << "the current script";
        EXPECT_EQ(arguments[5], std::to_string(int32_t{-1879048192})) << "0x90000000";
        EXPECT_EQ(LastProgressProc(), kDefaultProgressProc);
        engine_control::StopTrace();
        ExpectReopensAsSaved(file, false);
    }
}

TEST_F(Saving, FlattenMovieZYXReplacesAFileOnlyWhenTold) {
    const fs::path file = folder_ / "older.mov";
    WriteFile(file, "an older file");
    engine_control::StartTrace();
    EXPECT_EQ(Flatten(file, nullptr, false), -48) << "dupFNErr";
    EXPECT_EQ(engine_control::TraceOf("FlattenMovieData").at(0).arguments.at(5),
              std::to_string(0x10000000));
    EXPECT_EQ(Contents(file), "an older file");
    EXPECT_EQ(Flatten(file, nullptr, true), 0);
    ExpectReopensAsSaved(file, false);

    const fs::path fresh = folder_ / "fresh.mov";
    EXPECT_EQ(Flatten(fresh, nullptr, false), 0) << "nothing there to replace";
    ExpectReopensAsSaved(fresh, false);
}

TEST_F(Saving, SaveZYXReplacesAnExistingFileOnEveryPath) {
    const fs::path file = folder_ / "older.mov";
    for (bool flatten : {false, true}) {
        WriteFile(file, "an older file");
        EXPECT_EQ(Save(file, flatten, false), 0) << flatten;
        ExpectReopensAsSaved(file, false);
    }
}

TEST_F(Saving, AnyNonzeroByteIsTrue) {
    const fs::path file = folder_ / "a.mov";
    engine_control::StartTrace();
    ASSERT_EQ(Save(file, 2, 0x80), 0);
    ASSERT_EQ(Flatten(file, nullptr, 0x40), 0);
    const auto calls = engine_control::TraceOf("FlattenMovieData");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments.at(1), "69") << "flattened, active tracks only";
    EXPECT_EQ(calls[1].arguments.at(5), std::to_string(int32_t{-1879048192})) << "replacing";
    EXPECT_TRUE(engine_control::TraceOf("CreateMovieFile").empty());
}

TEST_F(Saving, TheResourceNameChangesNothing) {
    std::optional<std::string> first;
    for (const char* name : {static_cast<const char*>(nullptr), "", "My Movie", "\xC3\xA9"}) {
        const fs::path file = folder_ / "flattened.mov";
        fs::remove(file);
        ASSERT_EQ(Flatten(file, nullptr, true, name), 0) << (name != nullptr ? name : "nil");
        const std::string written = Contents(file);
        if (first) {
            EXPECT_EQ(written, *first) << (name != nullptr ? name : "nil");
        } else {
            first = written;
        }
    }
}

struct UnnamedFileCase {
    const char* what;
    std::optional<fs::path> path;  // relative to the folder; none: a nil item
};

TEST_F(Saving, AFolderItemThatNamesNoFileGivesMinusOne) {
    const UnnamedFileCase cases[] = {
        {"nil", std::nullopt},
        {"in a folder that does not exist", fs::path("missing") / "a.mov"},
        {"with no path", fs::path()},
        {"outside WindowsLatin1", fs::u8path("\xE6\x97\xA5\xE6\x9C\xAC.mov")},
    };
    for (const UnnamedFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<fs::path> path;
        if (c.path) {
            path = c.path->empty() ? *c.path : folder_ / *c.path;
        }
        const std::vector<std::string> looked =
            c.path ? std::vector<std::string>{"NativePathNameToFSSpec"}
                   : std::vector<std::string>{};
        engine_control::StartTrace();
        EXPECT_EQ(Save(path, true, false), -1);
        EXPECT_EQ(RoutinesCalled(), looked) << "no Movie Toolbox work";
        engine_control::StartTrace();
        EXPECT_EQ(Flatten(path, "abcd", true), -1);
        EXPECT_EQ(RoutinesCalled(), looked);
        engine_control::StopTrace();
    }
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(Saving, ANameEndingInASeparatorNamesNoFileAndTheFileStays) {
    const fs::path file = folder_ / "a.mov";
    std::ofstream(file) << "old";
    const fs::path asFolder = file.u8string() + "/";
    EXPECT_EQ(Save(asFolder, false, false), -1);
    EXPECT_EQ(Save(asFolder, true, false), -1);
    EXPECT_EQ(Flatten(asFolder, nullptr, true), -1);
    std::ifstream kept(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(Saving, AFolderInsteadOfAFileIsQuickTimesError) {
    fs::create_directory(folder_ / "a folder");
    const fs::path folder = folder_ / "a folder";
    EXPECT_EQ(Save(folder, false, false), -48);
    EXPECT_EQ(Save(folder, true, false), -48) << "after the fallback too";
    EXPECT_EQ(Flatten(folder, nullptr, true), -48);
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(Saving, WithoutAMovieNothingIsWritten) {
    const fs::path file = folder_ / "a.mov";
    studio::Object* empty = host_->NewMovieObject(nullptr);
    for (studio::Object* self : {empty, static_cast<studio::Object*>(nullptr)}) {
        engine_control::StartTrace();
        EXPECT_EQ(Save(self, file, true, false), -1);
        EXPECT_TRUE(RoutinesCalled().empty()) << "the movie is tested before the folder item";
        engine_control::StartTrace();
        EXPECT_EQ(Flatten(self, file, nullptr, true), -1);
        EXPECT_EQ(RoutinesCalled(), std::vector<std::string>{"NativePathNameToFSSpec"})
            << "both are looked up before either is tested";
        engine_control::StopTrace();
    }
    host_->Release(empty);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Saving, SaveZYXRemovesTheProgressProcedureFlattenMovieZYXLeaves) {
    const fs::path file = folder_ / "a.mov";
    engine_control::StartTrace();
    ASSERT_EQ(Flatten(file, nullptr, true), 0);
    EXPECT_EQ(LastProgressProc(), kDefaultProgressProc);
    ASSERT_EQ(Save(file, false, false), 0);
    EXPECT_EQ(LastProgressProc(), "null");
    for (const engine_control::TraceEntry& call : engine_control::TraceOf("SetMovieProgressProc")) {
        EXPECT_EQ(call.arguments.at(2), "0") << "reference constant";
    }
}

TEST(SavingOnLaterHosts, NothingIsWrittenAfterTheGuardRaises) {
    const zyx_test::TemporaryFolder folder("zyx-saving");
    const fs::path file = folder.Path() / "a.mov";
    auto host = LoadedHost(OptionsFor(2014.0));
    Movie movie = MakeVideoMovie(600, 10, 60);
    studio::Object* self = host->NewMovieObject(movie);
    studio::Object* item = host->NewFolderItem(file.u8string());
    const std::vector<studio::Argument> saveArguments = {Value::Reference(item), Value::Boolean(1),
                                                         Value::Boolean(0)};
    const std::vector<studio::Argument> flattenArguments = {
        Value::Reference(item), Value::Text(nullptr), Value::Boolean(1), Value::Text(nullptr)};
    const struct {
        const char* method;
        const std::vector<studio::Argument>& arguments;
    } calls[] = {{"SaveZYX", saveArguments}, {"FlattenMovieZYX", flattenArguments}};
    for (const auto& call : calls) {
        engine_control::StartTrace();
        const studio::Ledger before = host->ledger();
        EXPECT_EQ(host->Call(*host->MethodsNamed(call.method).at(0), self, call.arguments).integer,
                  0);
        EXPECT_EQ(host->ledger(), before) << call.method;
        ASSERT_EQ(host->raised().size(), 1u) << call.method;
        EXPECT_EQ(host->raised()[0].message, "QuickTime not available");
        EXPECT_TRUE(RoutinesCalled().empty()) << call.method;
    }
    engine_control::Reset();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(host->faults().empty());
    host->Release(item);
    host->Release(self);
    DisposeMovie(movie);
}

// A host movie object on a flattened file of the movie, and that file's bytes.
class SavingOnItsOwnFile : public Saving {
  protected:
    void SetUp() override {
        Saving::SetUp();
        file_ = folder_ / "own.mov";
        ASSERT_EQ(Save(file_, true, false), 0);
        own_ = Reopen(file_);
        ASSERT_NE(own_, nullptr);
        bytes_ = Contents(file_);
    }
    void TearDown() override {
        if (own_ != nullptr) {
            host_->Release(own_);
        }
        Saving::TearDown();
    }

    fs::path file_;
    studio::Object* own_ = nullptr;
    std::string bytes_;
};

TEST_F(SavingOnItsOwnFile, FlatteningOntoItWorksAndTheMovieStillPlays) {
    ASSERT_EQ(CallOn(own_, "LoopingZYX", {}).integer, 1);
    host_->Assign(Method("LoopingZYX"), own_, Value::Integer(0));
    EXPECT_EQ(Flatten(own_, file_, "abcd", true), 0);
    ExpectPlays(host_->MovieOf(own_));
    EXPECT_EQ(Save(own_, file_, true, false), 0);
    ExpectPlays(host_->MovieOf(own_));

    studio::Object* reopened = Reopen(file_);
    ASSERT_NE(reopened, nullptr);
    ExpectSameMovie(host_->MovieOf(own_), host_->MovieOf(reopened), false);
    EXPECT_EQ(CallOn(reopened, "LoopingZYX", {}).integer, 0) << "the change was saved";
    ExpectPlays(host_->MovieOf(reopened));
    host_->Release(reopened);
}

TEST_F(SavingOnItsOwnFile, AResourceOnlySaveOntoItIsRefusedAndLosesNothing) {
    engine_control::StartTrace();
    EXPECT_EQ(Save(own_, file_, false, false), -47) << "fBsyErr";
    EXPECT_EQ(RoutinesCalled(),
              (std::vector<std::string>{"NativePathNameToFSSpec", "SetMovieProgressProc",
                                        "CreateMovieFile", "SetMovieProgressProc"}));
    engine_control::StopTrace();
    EXPECT_EQ(Contents(file_), bytes_);
    ExpectPlays(host_->MovieOf(own_));
    ExpectReopensAsSaved(file_, false);
}

}  // namespace
}  // namespace zyx_test
