// Track, media and user-data queries through the plugin: which tracks count, and the 'LOOP',
// 'play' and 'ctyp' items as other programs store them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/movie_fixture.h"

namespace zyx_test {
namespace {

using studio::Value;

constexpr OSType kLoop = engine::FourCC("LOOP");
constexpr OSType kPlay = engine::FourCC("play");
constexpr OSType kControllerType = engine::FourCC("ctyp");
constexpr OSType kOther = engine::FourCC("name");

struct TrackMade {
    OSType type;
    bool enabled;
};

// A movie whose tracks each hold one sample of media of their type.
Movie MakeMovieWithTracks(const std::vector<TrackMade>& tracks) {
    Movie movie = NewMovie(newMovieActive);
    for (const TrackMade& made : tracks) {
        Track track = NewMovieTrack(movie, 0, 0, 0);
        Media media = NewTrackMedia(track, made.type, 600, nullptr, 0);
        Handle description = NewHandleClear(sizeof(SampleDescription));
        reinterpret_cast<SampleDescription*>(*description)->descSize = sizeof(SampleDescription);
        Handle data = NewHandleClear(4);
        EXPECT_EQ(
            AddMediaSample(media, data, 0, 4, 600,
                           reinterpret_cast<SampleDescriptionHandle>(description), 1, 0, nullptr),
            noErr);
        EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 600, 0x10000), noErr);
        SetTrackEnabled(track, made.enabled);
        DisposeHandle(data);
        DisposeHandle(description);
    }
    return movie;
}

void AddItem(Movie movie, OSType type, const std::vector<uint8_t>& bytes) {
    Handle data = NewHandle(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(*data, bytes.data(), bytes.size());
    }
    EXPECT_EQ(AddUserData(GetMovieUserData(movie), data, type), noErr);
    DisposeHandle(data);
}

// The item's bytes: the characters of the text, however many.
std::vector<uint8_t> Code(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

class TrackQueries : public MovieObjectTest {
  protected:
    bool MediaTypeIn(const std::string& text) {
        studio::String* string = host_->NewString(text, studio::kMacRoman);
        const bool found = Call("IsMediaTypeInMovieZYX", {Value::Text(string)}).boolean != 0;
        host_->Release(string);
        return found;
    }
    bool Query(const char* name) { return Call(name).boolean != 0; }
    // Ends one case of a table, so that the next can open its own movie.
    void Close() {
        MovieObjectTest::TearDown();
        host_ = nullptr;
        movie_ = nullptr;
    }
};

struct TrackCase {
    const char* what;
    std::vector<TrackMade> tracks;
    bool video;  // IsMediaTypeInMovieZYX("vide")
    bool timeCode;
    bool sound;
    bool streamed;
};

TEST_F(TrackQueries, EnabledTracksCountExceptForTimeCode) {
    const TrackCase cases[] = {
        {"no tracks", {}, false, false, false, false},
        {"enabled video", {{VideoMediaType, true}}, true, false, false, false},
        {"disabled video", {{VideoMediaType, false}}, false, false, false, false},
        {"enabled sound", {{SoundMediaType, true}}, false, false, true, false},
        {"disabled sound only", {{SoundMediaType, false}}, false, false, false, false},
        {"music can be heard", {{MusicMediaType, true}}, false, false, true, false},
        {"disabled time code only", {{TimeCodeMediaType, false}}, false, true, false, false},
        {"enabled time code, not heard", {{TimeCodeMediaType, true}}, false, true, false, false},
        {"enabled stream", {{StreamMediaType, true}}, false, false, false, true},
        {"disabled stream", {{StreamMediaType, false}}, false, false, false, false},
        {"disabled then enabled video",
         {{VideoMediaType, false}, {SoundMediaType, false}, {VideoMediaType, true}},
         true,
         false,
         false,
         false},
    };
    for (const TrackCase& each : cases) {
        SCOPED_TRACE(each.what);
        Open(MakeMovieWithTracks(each.tracks));
        EXPECT_EQ(MediaTypeIn("vide"), each.video);
        EXPECT_EQ(Query("MovieHasTimeCodeTrackZYX"), each.timeCode);
        EXPECT_EQ(Query("MovieHasSoundTrackZYX"), each.sound);
        EXPECT_EQ(Query("IsStreamedMovieZYX"), each.streamed);
        Close();
    }
}

TEST_F(TrackQueries, TheMediaTypeMatchesExactly) {
    Open(MakeMovieWithTracks({{VideoMediaType, true}, {SoundMediaType, true}, {0x61622020, true}}));
    EXPECT_TRUE(MediaTypeIn("vide"));
    EXPECT_TRUE(MediaTypeIn("soun"));
    EXPECT_TRUE(MediaTypeIn("videos"));  // the first four characters
    EXPECT_TRUE(MediaTypeIn("ab"));      // filled with spaces: 'ab  '
    EXPECT_FALSE(MediaTypeIn("VIDE"));
    EXPECT_FALSE(MediaTypeIn("vid"));
    EXPECT_FALSE(MediaTypeIn("text"));
    EXPECT_FALSE(Call("IsMediaTypeInMovieZYX", {Value::Text(nullptr)}).boolean);
}

// The 'LOOP' items of the movie's user data, as big-endian numbers.
std::vector<uint32_t> LoopItems(Movie movie) {
    UserData list = GetMovieUserData(movie);
    std::vector<uint32_t> items;
    const int16_t count = CountUserDataType(list, kLoop);
    for (int16_t index = 1; index <= count; ++index) {
        uint8_t bytes[4] = {};
        EXPECT_EQ(GetUserDataItem(list, bytes, 4, kLoop, index), noErr);
        items.push_back(uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                        uint32_t{bytes[2]} << 8 | bytes[3]);
    }
    return items;
}

struct StoredCase {
    const char* what;
    std::vector<std::vector<uint8_t>> items;
    int32_t expected;
};

TEST_F(TrackQueries, LoopingReadsTheFirstItemBigEndianWithoutARangeTest) {
    const StoredCase cases[] = {
        {"no item", {}, 2},
        {"normal", {{0, 0, 0, 0}}, 0},
        {"palindrome", {{0, 0, 0, 1}}, 1},
        {"written elsewhere", {{0, 0, 0, 7}}, 7},
        {"high byte first", {{1, 0, 0, 0}}, 0x01000000},
        {"negative", {{0xFF, 0xFF, 0xFF, 0xFE}}, -2},
        {"the first of two", {{0, 0, 0, 1}, {0, 0, 0, 0}}, 1},
        {"longer: its first four bytes", {{0, 0, 0, 1, 9}}, 1},
        // A shorter item lands on the first bytes of the variable holding 2 (02 00 00 00 in this
        // machine's order), and the four bytes are reversed after.
        {"one byte", {{1}}, 0x01000000},
        {"two bytes", {{0, 1}}, 0x00010000},
        {"three bytes", {{0, 0, 1}}, 0x00000100},
        {"no bytes", {{}}, 0x02000000},
    };
    for (const StoredCase& each : cases) {
        SCOPED_TRACE(each.what);
        Movie movie = MakeMovieWithTracks({});
        AddItem(movie, kOther, {0, 0, 0, 9});
        for (const auto& item : each.items) {
            AddItem(movie, kLoop, item);
        }
        Open(movie);
        EXPECT_EQ(Call("LoopingZYX").integer, each.expected);
        Close();
    }
}

TEST_F(TrackQueries, AssigningLoopingClearsEveryItemAndWritesOnlyZeroOrOne) {
    struct AssignCase {
        int32_t value;
        std::vector<uint32_t> items;
        int32_t readBack;
    };
    const AssignCase cases[] = {
        {0, {0}, 0}, {1, {1}, 1}, {2, {}, 2}, {5, {}, 2}, {-1, {}, 2}, {256, {}, 2},
    };
    for (const AssignCase& each : cases) {
        SCOPED_TRACE(each.value);
        Movie movie = MakeMovieWithTracks({});
        for (const uint8_t mode : {0, 1, 7}) {
            AddItem(movie, kLoop, {0, 0, 0, mode});
        }
        AddItem(movie, kPlay, {1});
        Open(movie);
        Assign("LoopingZYX", Value::Integer(each.value));
        EXPECT_EQ(LoopItems(movie), each.items);
        EXPECT_EQ(CountUserDataType(GetMovieUserData(movie), kPlay), 1);
        EXPECT_EQ(Call("LoopingZYX").integer, each.readBack);
        // Assigning again never leaves two.
        Assign("LoopingZYX", Value::Integer(each.value));
        EXPECT_EQ(LoopItems(movie), each.items);
        Close();
    }
}

TEST_F(TrackQueries, ControllerTypesOfQuickTimeVR) {
    const std::pair<const char*, bool> cases[] = {
        {"qtvr", true},
        {"STpn", true},
        {"stna", true},
        {"QTVR", false},
        {"????", false},
        {"rvtq", false},
        // Only the first four bytes are read; a shorter item cannot name a type.
        {"qtvrx", true},
        {"qtv", false},
        {"q", false},
    };
    for (const auto& [code, isVR] : cases) {
        SCOPED_TRACE(code);
        Movie movie = MakeMovieWithTracks({});
        AddItem(movie, kControllerType, Code(code));
        Open(movie);
        EXPECT_EQ(Query("IsQTVRmovieZYX"), isVR);
        Close();
    }
    Open(MakeMovieWithTracks({}));
    EXPECT_FALSE(Query("IsQTVRmovieZYX"));
}

TEST_F(TrackQueries, AutoPlayIsANonzeroPlayByte) {
    const StoredCase cases[] = {
        {"no item", {}, 0},
        {"zero", {{0}}, 0},
        {"one", {{1}}, 1},
        {"any nonzero", {{0x80}}, 1},
        {"the first of two", {{0}, {1}}, 0},
    };
    for (const StoredCase& each : cases) {
        SCOPED_TRACE(each.what);
        Movie movie = MakeMovieWithTracks({});
        for (const auto& item : each.items) {
            AddItem(movie, kPlay, item);
        }
        Open(movie);
        EXPECT_EQ(Query("IsAutoPlayMovieZYX"), each.expected != 0);
        Close();
    }
}

TEST_F(TrackQueries, OnA2014HostNothingIsReadOrWritten) {
    Movie movie = MakeMovieWithTracks({{VideoMediaType, true}, {TimeCodeMediaType, true}});
    AddItem(movie, kLoop, {0, 0, 0, 1});
    AddItem(movie, kPlay, {1});
    AddItem(movie, kControllerType, Code("qtvr"));
    Open(movie, 2014.0);
    for (const char* query : {"MovieHasTimeCodeTrackZYX", "MovieHasSoundTrackZYX", "IsQTVRmovieZYX",
                              "IsStreamedMovieZYX", "IsAutoPlayMovieZYX"}) {
        EXPECT_FALSE(Query(query)) << query;
        EXPECT_EQ(host_->raised().size(), 1u) << query;
    }
    EXPECT_FALSE(MediaTypeIn("vide"));
    EXPECT_EQ(Call("LoopingZYX").integer, 0);
    Assign("LoopingZYX", Value::Integer(0));
    EXPECT_EQ(host_->raised().size(), 1u);
    EXPECT_EQ(LoopItems(movie), std::vector<uint32_t>{1});
}

}  // namespace
}  // namespace zyx_test
