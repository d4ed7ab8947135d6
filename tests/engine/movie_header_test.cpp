#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/model/movies.h"

namespace {

using engine_test::MakeMovie;

constexpr Fixed kOne = 0x10000;

TEST(MovieHeader, ANewMovieHasQuickTimesDefaults) {
    auto movie = MakeMovie();
    EXPECT_EQ(GetMovieDuration(movie.get()), 0);
    EXPECT_EQ(GetMoviePreferredRate(movie.get()), kOne);
    EXPECT_EQ(GetMoviePreferredVolume(movie.get()), 0x100);
    EXPECT_EQ(GetMovieVolume(movie.get()), 0x100);
    EXPECT_EQ(GetMoviePosterTime(movie.get()), 0);
    TimeValue start = -1, duration = -1;
    GetMovieSelection(movie.get(), &start, &duration);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(duration, 0);
    Fixed matrix[9] = {};
    GetMovieMatrix(movie.get(), matrix);
    EXPECT_EQ(std::vector<Fixed>(matrix, matrix + 9),
              (std::vector<Fixed>{kOne, 0, 0, 0, kOne, 0, 0, 0, 0x40000000}));
    Rect box{1, 1, 1, 1};
    GetMovieBox(movie.get(), &box);
    EXPECT_EQ(box.right - box.left, 0);
    EXPECT_EQ(box.bottom - box.top, 0);
}

// Each change to a value the movie header keeps is kept and marks the movie changed; a refused
// one changes nothing.
TEST(MovieHeader, ValuesAreKeptOrRefusedAndMarkTheMovieChanged) {
    auto movie = MakeMovie();
    model_test::AddOneSampleTrack(movie.get(), VideoMediaType, 600, 6000);
    MovieRecord* record = engine::FindLiveMovie(movie.get());
    Movie m = movie.get();
    struct Case {
        const char* what;
        std::function<void()> change;
        OSErr error;
        std::function<bool()> holds;
    };
    auto selection = [m](TimeValue start, TimeValue duration) {
        TimeValue s = -1, d = -1;
        GetMovieSelection(m, &s, &d);
        return s == start && d == duration;
    };
    const std::vector<Case> cases = {
        {"poster time", [m] { SetMoviePosterTime(m, 1200); }, noErr,
         [m] { return GetMoviePosterTime(m) == 1200; }},
        {"poster past the end", [m] { SetMoviePosterTime(m, 6001); }, invalidTime,
         [m] { return GetMoviePosterTime(m) == 1200; }},
        {"negative poster", [m] { SetMoviePosterTime(m, -1); }, invalidTime,
         [m] { return GetMoviePosterTime(m) == 1200; }},
        {"selection", [m] { SetMovieSelection(m, 600, 1200); }, noErr,
         [=] { return selection(600, 1200); }},
        {"selection pinned to the movie", [m] { SetMovieSelection(m, 5000, 5000); }, noErr,
         [=] { return selection(5000, 1000); }},
        {"negative selection time", [m] { SetMovieSelection(m, -1, 10); }, invalidTime,
         [=] { return selection(5000, 1000); }},
        {"negative selection duration", [m] { SetMovieSelection(m, 0, -10); }, invalidDuration,
         [=] { return selection(5000, 1000); }},
        {"preferred rate", [m] { SetMoviePreferredRate(m, 2 * kOne); }, noErr,
         [m] { return GetMoviePreferredRate(m) == 2 * kOne; }},
        {"preferred volume", [m] { SetMoviePreferredVolume(m, 0x80); }, noErr,
         [m] { return GetMoviePreferredVolume(m) == 0x80; }},
        {"time scale", [m] { SetMovieTimeScale(m, 1200); }, noErr,
         [m] { return GetMovieTimeScale(m) == 1200 && GetMovieDuration(m) == 12000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record->changed = false;
        c.change();
        EXPECT_EQ(GetMoviesError(), c.error);
        EXPECT_EQ(record->changed, c.error == noErr);
        EXPECT_TRUE(c.holds());
    }
}

TEST(MovieHeader, TheBoxFollowsTheVisualTracksAndSettingItChangesTheMatrix) {
    auto movie = MakeMovie();
    Track video = NewMovieTrack(movie.get(), 160 << 16, 120 << 16, 0);
    NewMovieTrack(movie.get(), 0, 0, 0x100);  // sound: no area
    Rect box{};
    GetMovieBox(movie.get(), &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 160);
    EXPECT_EQ(box.bottom, 120);

    MovieRecord* record = engine::FindLiveMovie(movie.get());
    record->changed = false;
    const Rect wanted{10, 20, 250, 340};  // top, left, bottom, right: 320x240 at (20, 10)
    SetMovieBox(movie.get(), &wanted);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_TRUE(record->changed);
    GetMovieBox(movie.get(), &box);
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.bottom, 250);
    EXPECT_EQ(box.right, 340);
    Fixed matrix[9] = {};
    GetMovieMatrix(movie.get(), matrix);
    EXPECT_EQ(matrix[0], 2 * kOne);
    EXPECT_EQ(matrix[4], 2 * kOne);
    EXPECT_EQ(matrix[6], 20 * kOne);
    EXPECT_EQ(matrix[7], 10 * kOne);

    SetTrackEnabled(video, false);
    GetMovieBox(movie.get(), &box);
    EXPECT_EQ(box.right - box.left, 0) << "a disabled track takes no room";

    const Rect inverted{10, 10, 0, 0};
    SetMovieBox(movie.get(), &inverted);
    EXPECT_EQ(GetMoviesError(), invalidRect);
    SetMovieBox(movie.get(), nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

TEST(GetMovieIndTrackType, CountsFromOneOverTheTracksThatMatch) {
    auto movie = MakeMovie();
    const OSType kSprite = 0x73707274;
    struct Made {
        OSType type;
        bool enabled;
    };
    const Made made[] = {{VideoMediaType, true}, {SoundMediaType, true},  {TimeCodeMediaType, true},
                         {TextMediaType, false}, {SoundMediaType, false}, {MPEGMediaType, true},
                         {kSprite, true}};
    std::vector<Track> tracks;
    for (const Made& m : made) {
        tracks.push_back(model_test::AddOneSampleTrack(movie.get(), m.type, 600, 10));
        SetTrackEnabled(tracks.back(), m.enabled);
    }
    NewMovieTrack(movie.get(), 0, 0, 0);  // no media: matches nothing
    struct Case {
        OSType type;
        int32_t flags;
        std::vector<int> expected;  // indexes into `made`, in order
    };
    const Case cases[] = {
        {VideoMediaType, movieTrackMediaType, {0}},
        {SoundMediaType, movieTrackMediaType, {1, 4}},
        {SoundMediaType, movieTrackMediaType | movieTrackEnabledOnly, {1}},
        {TimeCodeMediaType, movieTrackMediaType, {2}},
        {VisualMediaCharacteristic, movieTrackCharacteristic, {0, 3, 5, 6}},
        {VisualMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly, {0, 5, 6}},
        {AudioMediaCharacteristic, movieTrackCharacteristic, {1, 4, 5}},
        {AudioMediaCharacteristic, movieTrackCharacteristic | movieTrackEnabledOnly, {1, 5}},
        {0x7A7A7A7A, movieTrackCharacteristic, {}},
        {0x7A7A7A7A, movieTrackMediaType, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " flags " + std::to_string(c.flags));
        std::vector<int> found;
        for (int32_t index = 1; index <= 10; ++index) {
            Track track = GetMovieIndTrackType(movie.get(), index, c.type, c.flags);
            EXPECT_EQ(GetMoviesError(), noErr);
            if (track == nullptr) {
                break;
            }
            found.push_back(
                static_cast<int>(std::find(tracks.begin(), tracks.end(), track) - tracks.begin()));
        }
        EXPECT_EQ(found, c.expected);
    }
    for (const int32_t flags : {int32_t{0}, int32_t{movieTrackEnabledOnly},
                                int32_t{movieTrackMediaType | movieTrackCharacteristic}}) {
        EXPECT_EQ(GetMovieIndTrackType(movie.get(), 1, VideoMediaType, flags), nullptr);
        EXPECT_EQ(GetMoviesError(), paramErr) << flags;
    }
    EXPECT_EQ(GetMovieIndTrackType(movie.get(), 0, VideoMediaType, movieTrackMediaType), nullptr);
    EXPECT_EQ(GetMoviesError(), badTrackIndex);
    EXPECT_EQ(GetMovieIndTrackType(nullptr, 1, VideoMediaType, movieTrackMediaType), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

}  // namespace
