// What a movie keeps beside its playing: play hints, the mark for a redraw, the changed flag,
// its graphics world, and loading into memory.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/playback_constants.h"
#include "platform/engine/files/progress.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/quickdraw/ports.h"

namespace {

constexpr Fixed kOne = 0x10000;
constexpr OSType kNameItem = engine::FourCC("\xA9nam");

struct GWorldDisposer {
    void operator()(CGrafPort* world) const { DisposeGWorld(world); }
};
using OwnedGWorld = std::unique_ptr<CGrafPort, GWorldDisposer>;

OwnedGWorld MakeGWorld(int16_t width = 16, int16_t height = 8) {
    const Rect bounds = {0, 0, height, width};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    return OwnedGWorld(world);
}

// A movie of ten seconds in 600ths with one video track, and a second track with no media yet.
class MovieSettings : public testing::Test {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        movie_ = engine_test::MakeMovie();
        SetMovieTimeScale(Movie(), 600);
        track_ = model_test::AddOneSampleTrack(Movie(), VideoMediaType, 600, 6000);
        bareTrack_ = NewMovieTrack(Movie(), 0, 0, 0);
        ASSERT_NE(bareTrack_, nullptr);
    }
    void TearDown() override {
        movie_.reset();
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }

    ::Movie Movie() const { return movie_.get(); }
    MovieRecord& Record() const { return *engine::FindLiveMovie(movie_.get()); }

    engine_test::OwnedMovie movie_;
    Track track_ = nullptr;
    Track bareTrack_ = nullptr;
};

TEST_F(MovieSettings, PlayHintsChangeOnlyTheBitsInTheMask) {
    struct Step {
        int32_t flags;
        int32_t mask;
        int32_t expected;
    };
    // Each step starts from the hints the one before left.
    const Step steps[] = {
        {hintsHighQuality, hintsHighQuality, hintsHighQuality},
        {-1, hintsLoop, hintsHighQuality | hintsLoop},
        {0, hintsHighQuality, hintsLoop},
        {hintsSingleField | hintsDeinterlaceFields, hintsSingleField, hintsLoop | hintsSingleField},
        {-1, 0, hintsLoop | hintsSingleField},
        {hintsAllowInterlace, hintsAllowInterlace | hintsAllowBlacklining,
         hintsLoop | hintsSingleField | hintsAllowInterlace},
        {INT_MIN, INT_MIN, INT_MIN | hintsLoop | hintsSingleField | hintsAllowInterlace},
        {hintsPlayingEveryFrame, -1, hintsPlayingEveryFrame},
        {0, -1, 0},
    };
    EXPECT_EQ(Record().playback.playHints, 0) << "a new movie has no hints";
    ClearMovieChanged(Movie());
    for (const Step& step : steps) {
        SetMoviePlayHints(Movie(), step.flags, step.mask);
        EXPECT_EQ(GetMoviesError(), noErr);
        EXPECT_EQ(Record().playback.playHints, step.expected)
            << std::hex << step.flags << " under " << step.mask;
    }
    EXPECT_FALSE(HasMovieChanged(Movie())) << "hints are not saved";
}

TEST_F(MovieSettings, UpdateMovieOnlyAsksForARedraw) {
    StartMovie(Movie());
    engine_control::AdvanceTestClock(500);
    ClearMovieChanged(Movie());
    Record().playback.needsRedraw = false;
    EXPECT_EQ(UpdateMovie(Movie()), noErr);
    EXPECT_TRUE(Record().playback.needsRedraw);
    EXPECT_EQ(GetMovieTime(Movie(), nullptr), 300);
    EXPECT_EQ(GetMovieRate(Movie()), kOne);
    EXPECT_FALSE(HasMovieChanged(Movie()));

    ::Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    EXPECT_EQ(UpdateMovie(disposed), invalidMovie);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

TEST_F(MovieSettings, WhatSetsTheChangedFlag) {
    OwnedGWorld world = MakeGWorld();
    struct Case {
        const char* what;
        std::function<void()> operation;
        bool changes;
    };
    const Case cases[] = {
        // Saved in the movie.
        {"preferred rate", [&] { SetMoviePreferredRate(Movie(), 2 * kOne); }, true},
        {"preferred volume", [&] { SetMoviePreferredVolume(Movie(), 0x80); }, true},
        {"poster time", [&] { SetMoviePosterTime(Movie(), 1200); }, true},
        {"selection", [&] { SetMovieSelection(Movie(), 600, 600); }, true},
        {"time scale", [&] { SetMovieTimeScale(Movie(), 1200); }, true},
        {"box",
         [&] {
             const Rect box = {10, 20, 30, 40};
             SetMovieBox(Movie(), &box);
         },
         true},
        {"user data added",
         [&] {
             auto data = model_test::HandleOf("title");
             EXPECT_EQ(AddUserData(GetMovieUserData(Movie()), data.get(), kNameItem), noErr);
         },
         true},
        {"user data item set",
         [&] {
             char byte = 1;
             EXPECT_EQ(SetUserDataItem(GetMovieUserData(Movie()), &byte, 1, kNameItem, 1), noErr);
         },
         true},
        {"media sample added",
         [&] {
             auto data = model_test::HandleOf("y");
             auto description = model_test::PlainDescription(0x64617461);
             EXPECT_EQ(AddMediaSample(GetTrackMedia(track_), data.get(), 0, 1, 10,
                                      model_test::AsDescription(description), 1, 0, nullptr),
                       noErr);
         },
         true},
        {"media inserted", [&] { EXPECT_EQ(InsertMediaIntoTrack(track_, -1, 0, 10, kOne), noErr); },
         true},
        {"data reference named",
         [&] {
             auto reference = model_test::HandleOf(std::string("file:///nowhere/clip.mov", 25));
             EXPECT_NE(NewTrackMedia(bareTrack_, VideoMediaType, 600, reference.get(),
                                     URLDataHandlerSubType),
                       nullptr);
         },
         true},
        {"selection cleared",
         [&] {
             SetMovieSelection(Movie(), 0, 600);
             ClearMovieChanged(Movie());
             ClearMovieSelection(Movie());
         },
         true},
        {"selection added",
         [&] {
             auto source = engine_test::MakeMovie();
             model_test::AddOneSampleTrack(source.get(), SoundMediaType, 600, 600);
             AddMovieSelection(Movie(), source.get());
             EXPECT_EQ(GetMoviesError(), noErr);
         },
         true},
        // Not saved, or not changing anything saved.
        {"current time", [&] { SetMovieTimeValue(Movie(), 3000); }, false},
        {"rate", [&] { SetMovieRate(Movie(), kOne); }, false},
        {"start and stop",
         [&] {
             StartMovie(Movie());
             engine_control::AdvanceTestClock(100);
             StopMovie(Movie());
         },
         false},
        {"the ends",
         [&] {
             GoToEndOfMovie(Movie());
             GoToBeginningOfMovie(Movie());
         },
         false},
        {"active segment", [&] { SetMovieActiveSegment(Movie(), 600, 600); }, false},
        {"active flag", [&] { SetMovieActive(Movie(), 0); }, false},
        {"play hints", [&] { SetMoviePlayHints(Movie(), hintsHighQuality, -1); }, false},
        {"graphics world", [&] { SetMovieGWorld(Movie(), world.get(), nullptr); }, false},
        {"volume", [&] { SetMovieVolume(Movie(), -0x100); }, false},
        {"update", [&] { EXPECT_EQ(UpdateMovie(Movie()), noErr); }, false},
        {"loading", [&] { EXPECT_EQ(LoadMovieIntoRam(Movie(), 0, 6000, keepInRam), noErr); },
         false},
        {"an empty selection cleared",
         [&] {
             SetMovieSelection(Movie(), 600, 0);
             ClearMovieChanged(Movie());
             ClearMovieSelection(Movie());
         },
         false},
        {"a preferred rate set to what it was",
         [&] { SetMoviePreferredRate(Movie(), GetMoviePreferredRate(Movie())); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ClearMovieChanged(Movie());
        ASSERT_FALSE(HasMovieChanged(Movie()));
        c.operation();
        EXPECT_EQ(HasMovieChanged(Movie()), c.changes);
        ClearMovieChanged(Movie());
        EXPECT_FALSE(HasMovieChanged(Movie()));
        SetMovieGWorld(Movie(), nullptr, nullptr);
    }
}

TEST_F(MovieSettings, AMovieHasNoGraphicsWorldUntilOneIsSet) {
    CGrafPtr port = reinterpret_cast<CGrafPtr>(0x10);
    GDHandle device = reinterpret_cast<GDHandle>(0x10);
    GetMovieGWorld(Movie(), &port, &device);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(device, nullptr);
}

TEST_F(MovieSettings, SetMovieGWorldTakesLivePortsAndTheirDevices) {
    OwnedGWorld world = MakeGWorld();
    OwnedGWorld other = MakeGWorld(4, 4);
    CGrafPtr window = engine::RegisterPort(std::make_unique<engine::PortHolder>(Rect{0, 0, 5, 5}));
    CGrafPort stranger{};
    GDevice strangeDevice{};
    GDPtr strangeMaster = &strangeDevice;
    const GDHandle otherDevice = GetGWorldDevice(other.get());

    struct Case {
        const char* what;
        CGrafPtr port;
        GDHandle device;
        OSErr expected;
        CGrafPtr heldPort;
        GDHandle heldDevice;
    };
    const Case cases[] = {
        {"a graphics world with no device draws on its own", world.get(), nullptr, noErr,
         world.get(), GetGWorldDevice(world.get())},
        {"a graphics world keeps its own device whatever is named", world.get(), otherDevice, noErr,
         world.get(), GetGWorldDevice(world.get())},
        {"another port with no device draws on the main screen", window, nullptr, noErr, window,
         GetMainDevice()},
        {"another port draws on the device named", window, otherDevice, noErr, window, otherDevice},
        {"another port on a device that is not live is refused", window, &strangeMaster, paramErr,
         other.get(), otherDevice},
        {"a port the engine did not make is refused", &stranger, nullptr, paramErr, other.get(),
         otherDevice},
        {"a null port leaves the movie without one", nullptr, otherDevice, noErr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMovieGWorld(Movie(), other.get(), nullptr);
        SetMovieGWorld(Movie(), c.port, c.device);
        EXPECT_EQ(GetMoviesError(), c.expected);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetMovieGWorld(Movie(), &port, &device);
        EXPECT_EQ(port, c.heldPort);
        EXPECT_EQ(device, c.heldDevice);
    }
    GetMovieGWorld(Movie(), nullptr, nullptr);
    EXPECT_EQ(GetMoviesError(), noErr) << "either result may be left out";
    (void)engine::UnregisterPort(window);
}

TEST_F(MovieSettings, ASavedNullGraphicsWorldRestoresNone) {
    OwnedGWorld world = MakeGWorld();
    CGrafPtr saved = nullptr;
    GDHandle savedDevice = nullptr;
    GetMovieGWorld(Movie(), &saved, &savedDevice);
    SetMovieGWorld(Movie(), world.get(), nullptr);
    SetMovieGWorld(Movie(), saved, savedDevice);
    EXPECT_EQ(GetMoviesError(), noErr);
    CGrafPtr port = world.get();
    GetMovieGWorld(Movie(), &port, nullptr);
    EXPECT_EQ(port, nullptr);
}

TEST_F(MovieSettings, ADisposedGraphicsWorldIsNoLongerTheMovies) {
    OwnedGWorld world = MakeGWorld();
    SetMovieGWorld(Movie(), world.get(), nullptr);
    world.reset();
    CGrafPtr port = reinterpret_cast<CGrafPtr>(0x10);
    GDHandle device = reinterpret_cast<GDHandle>(0x10);
    GetMovieGWorld(Movie(), &port, &device);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(device, nullptr);
}

TEST_F(MovieSettings, LoadMovieIntoRamChecksItsRangeAndFlags) {
    struct Case {
        TimeValue time;
        TimeValue duration;
        int32_t flags;
        OSErr expected;
    };
    const Case cases[] = {
        {0, 6000, 0, noErr},
        {0, 0, 0, noErr},
        {6000, 0, 0, noErr},
        {1200, 600, keepInRam, noErr},
        {1200, 600, unkeepInRam, noErr},
        {1200, 600, flushFromRam, noErr},
        {0, 6000, keepInRam | loadForwardTrackEdits | loadBackwardTrackEdits, noErr},
        {0, 6000, unkeepInRam | flushFromRam, noErr},
        {-1, 20, 0, invalidTime},
        {INT_MIN, 0, 0, invalidTime},
        {6001, 0, 0, invalidTime},
        {0, -1, 0, invalidDuration},
        {5000, 1001, 0, invalidDuration},
        {1, INT_MAX, 0, invalidDuration},
        {0, 600, 0x20, paramErr},
        {0, 600, INT_MIN, paramErr},
        {0, 600, keepInRam | unkeepInRam, paramErr},
        {-1, 600, 0x20, paramErr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadMovieIntoRam(Movie(), c.time, c.duration, c.flags), c.expected)
            << c.time << " for " << c.duration << ", flags " << std::hex << c.flags;
        EXPECT_EQ(GetMoviesError(), c.expected);
    }
}

OSErr AbortingProgress(Movie, int16_t message, int16_t, Fixed, int32_t) {
    // Any nonzero answer stops the operation.
    return message == movieProgressUpdatePercent ? OSErr{userCanceledErr} : OSErr{noErr};
}

TEST_F(MovieSettings, LoadingReportsProgressAndStopsWhenTold) {
    SetMovieProgressProc(Movie(), AbortingProgress, 0);
    EXPECT_EQ(LoadMovieIntoRam(Movie(), 0, 6000, 0), progressProcAborted);
    EXPECT_EQ(LoadMovieIntoRam(Movie(), 0, 6000, flushFromRam), noErr)
        << "letting go reads nothing";
    SetMovieProgressProc(Movie(), nullptr, 0);
    EXPECT_EQ(LoadMovieIntoRam(Movie(), 0, 6000, 0), noErr);
}

TEST(MovieLoading, MoviesMadeHereOrOnLocalFilesAreComplete) {
    auto movie = engine_test::MakeMovie();
    EXPECT_EQ(GetMovieLoadState(movie.get()), kMovieLoadStateComplete) << "no tracks at all";
    model_test::AddOneSampleTrack(movie.get(), VideoMediaType, 600, 600);
    EXPECT_EQ(GetMovieLoadState(movie.get()), kMovieLoadStateComplete);
    EXPECT_EQ(GetMoviesError(), noErr);

    ::Movie disposed = NewMovie(0);
    DisposeMovie(disposed);
    EXPECT_EQ(GetMovieLoadState(disposed), kMovieLoadStateError);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

TEST(MovieLoading, MediaThatCannotBeReachedIsAnError) {
    namespace fs = std::filesystem;
    engine_test::TemporaryFolder folder;
    const fs::path media = folder.Path() / "media.mov";
    const fs::path edit = folder.Path() / "edit.mov";
    {
        auto made = movie_files_test::BuildMovie(movie_files_test::MovieFixture(
            "one video track", 600, {movie_files_test::VideoTrack(6)}));
        ASSERT_EQ(movie_files_test::Flatten(made.get(), media), noErr);
        auto flat = movie_files_test::OpenMovie(media);
        ASSERT_NE(flat, nullptr);
        ASSERT_EQ(movie_files_test::SaveMovieResource(flat.get(), edit), noErr);
    }
    {
        auto referring = movie_files_test::OpenMovie(edit);
        ASSERT_NE(referring, nullptr);
        EXPECT_EQ(GetMovieLoadState(referring.get()), kMovieLoadStateComplete);
        EXPECT_EQ(LoadMovieIntoRam(referring.get(), 0, GetMovieDuration(referring.get()), 0),
                  noErr);
    }
    fs::remove(media);
    auto lost = movie_files_test::OpenMovie(edit);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(GetMovieLoadState(lost.get()), kMovieLoadStateError);
    EXPECT_EQ(GetMoviesError(), noErr) << "the state is the answer, not a failure";
    EXPECT_EQ(LoadMovieIntoRam(lost.get(), 0, GetMovieDuration(lost.get()), 0),
              couldNotResolveDataRef);
    EXPECT_EQ(LoadMovieIntoRam(lost.get(), 0, GetMovieDuration(lost.get()), flushFromRam), noErr);
}

}  // namespace
