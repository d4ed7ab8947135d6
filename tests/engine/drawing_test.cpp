// MoviesTask drawing movies' frames into their graphics worlds: scaled into the box, only when a
// frame is due, every active movie for a null movie, and nothing without a live world.
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "tests/engine/colour_frames.h"
#include "tests/engine/engine_test_support.h"

namespace {

using engine_test::OwnedMovie;
using frames_test::FrameColours;
using frames_test::Quarters;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kOpaque = 0xFF000000;

struct WorldDisposer {
    void operator()(CGrafPort* world) const { DisposeGWorld(world); }
};
using OwnedWorld = std::unique_ptr<CGrafPort, WorldDisposer>;

OwnedWorld MakeWorld(int width, int height) {
    const Rect bounds = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    engine::FindLiveGWorld(world)->Fill(kOpaqueWhite);
    return OwnedWorld(world);
}

engine::GWorldHolder& Pixels(const OwnedWorld& world) {
    return *engine::FindLiveGWorld(world.get());
}

// The world shows the frame's quarters in `box` and white everywhere else.
void ExpectFrameIn(const OwnedWorld& world, const Quarters& colours, const Rect& box) {
    engine::GWorldHolder& pixels = Pixels(world);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    for (int y = 0; y < pixels.Height(); ++y) {
        for (int x = 0; x < pixels.Width(); ++x) {
            const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
            const uint32_t expected =
                inside ? kOpaque | colours.At(x - box.left, y - box.top, width, height)
                       : kOpaqueWhite;
            ASSERT_EQ(pixels.PixelAt(x, y), expected) << x << "," << y;
        }
    }
}

class MovieDrawing : public testing::Test {
  protected:
    void SetUp() override { engine_control::UseTestClock(true); }
    void TearDown() override {
        engine_control::Reset();
        engine_control::UseTestClock(false);
    }
};

TEST_F(MovieDrawing, MoviesTaskDrawsTheCurrentFrameScaledIntoTheBox) {
    OwnedMovie movie(frames_test::MakeFramesMovie(3));
    OwnedWorld world = MakeWorld(40, 30);
    const Rect box = {4, 6, 16, 22};
    SetMovieBox(movie.get(), &box);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    SetMovieTimeValue(movie.get(), 150);
    MoviesTask(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), noErr);
    ExpectFrameIn(world, FrameColours(1), box);
}

TEST_F(MovieDrawing, AFrameIsDrawnOnlyWhenDue) {
    OwnedMovie movie(frames_test::MakeFramesMovie(3));
    OwnedWorld world = MakeWorld(8, 6);
    const Rect box = {0, 0, 6, 8};
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    MoviesTask(movie.get(), 0);
    ExpectFrameIn(world, FrameColours(0), box);

    // Nothing new to show: the world keeps what was drawn over the movie.
    Pixels(world).Fill(kOpaqueWhite);
    MoviesTask(movie.get(), 0);
    ExpectFrameIn(world, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, box);
    ASSERT_EQ(UpdateMovie(movie.get()), noErr);
    {
        SCOPED_TRACE("UpdateMovie only marks");
        ExpectFrameIn(world, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, box);
    }
    MoviesTask(movie.get(), 0);
    ExpectFrameIn(world, FrameColours(0), box);

    // Playing moves the time on: the next pass shows the frame of the new time.
    StartMovie(movie.get());
    engine_control::AdvanceTestClock(1000 * 250 / 600);
    MoviesTask(movie.get(), 0);
    ExpectFrameIn(world, FrameColours(2), box);
}

TEST_F(MovieDrawing, ANullMovieServicesEveryActiveMovie) {
    OwnedMovie first(frames_test::MakeFramesMovie(2));
    OwnedMovie second(frames_test::MakeFramesMovie(2));
    OwnedMovie inactive(frames_test::MakeFramesMovie(2));
    SetMovieActive(inactive.get(), 0);
    OwnedWorld firstWorld = MakeWorld(8, 6);
    OwnedWorld secondWorld = MakeWorld(8, 6);
    OwnedWorld inactiveWorld = MakeWorld(8, 6);
    SetMovieGWorld(first.get(), firstWorld.get(), nullptr);
    SetMovieGWorld(second.get(), secondWorld.get(), nullptr);
    SetMovieGWorld(inactive.get(), inactiveWorld.get(), nullptr);
    SetMovieTimeValue(second.get(), 100);
    MoviesTask(nullptr, 0);
    EXPECT_EQ(GetMoviesError(), noErr);
    const Rect box = {0, 0, 6, 8};
    ExpectFrameIn(firstWorld, FrameColours(0), box);
    ExpectFrameIn(secondWorld, FrameColours(1), box);
    ExpectFrameIn(inactiveWorld, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, box);
}

TEST_F(MovieDrawing, ABoxPastTheWorldIsClipped) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    OwnedWorld world = MakeWorld(8, 6);
    const Rect box = {-3, 4, 3, 12};  // the bottom-left quarter's top half lands in the corner
    SetMovieBox(movie.get(), &box);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    MoviesTask(movie.get(), 0);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t expected =
                x >= 4 && y < 3 ? kOpaque | FrameColours(0).bottomLeft : kOpaqueWhite;
            ASSERT_EQ(Pixels(world).PixelAt(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(MovieDrawing, AHugeBoxIsClippedToTheWorld) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    OwnedWorld world = MakeWorld(8, 6);
    // Each image pixel covers thousands of the world's; the world sees the middle of the frame.
    const Rect box = {-32000, -32000, 32006, 32008};
    SetMovieBox(movie.get(), &box);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    MoviesTask(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), noErr);
    ExpectFrameIn(world, FrameColours(0), box);
    EXPECT_NE(Pixels(world).PixelAt(0, 0), Pixels(world).PixelAt(7, 5));
}

TEST_F(MovieDrawing, NothingIsDrawnWithoutALiveWorld) {
    OwnedMovie movie(frames_test::MakeFramesMovie(1));
    MoviesTask(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), noErr) << "no graphics world: nothing to draw";

    OwnedWorld world = MakeWorld(8, 6);
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    world.reset();
    MoviesTask(movie.get(), 0);
    EXPECT_EQ(GetMoviesError(), paramErr) << "the world is gone";
    MoviesTask(nullptr, 0);
    EXPECT_EQ(GetMoviesError(), paramErr);

    int notAMovie = 0;
    MoviesTask(reinterpret_cast<Movie>(&notAMovie), 0);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    SetMovieGWorld(movie.get(), nullptr, nullptr);
    MoviesTask(nullptr, 0);
    EXPECT_EQ(GetMoviesError(), noErr);
}

// What is kept between drawings (the media's decoder) follows samples added after it was made.
TEST_F(MovieDrawing, FramesAddedAfterADrawingAreDrawnToo) {
    OwnedMovie movie(frames_test::MakeFramesMovie(2));
    OwnedWorld world = MakeWorld(8, 6);
    const Rect box = {0, 0, 6, 8};
    SetMovieGWorld(movie.get(), world.get(), nullptr);
    SetMovieTimeValue(movie.get(), 150);
    MoviesTask(movie.get(), 0);
    ExpectFrameIn(world, FrameColours(1), box);

    Track track = GetMovieIndTrack(movie.get(), 1);
    Media media = GetTrackMedia(track);
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(description));
    ASSERT_EQ(GetMoviesError(), noErr);
    const std::vector<char> bytes = frames_test::FrameBytes(FrameColours(2), {});
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(bytes.data(), &data, static_cast<int32_t>(bytes.size())), noErr);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    ASSERT_EQ(AddMediaSample(media, data, 0, static_cast<uint32_t>(bytes.size()), 100,
                             reinterpret_cast<SampleDescriptionHandle>(description), 1, 0, nullptr),
              noErr);
    ASSERT_EQ(EndMediaEdits(media), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, 200, 200, 100, 0x10000), noErr);
    DisposeHandle(data);
    DisposeHandle(description);

    SetMovieTimeValue(movie.get(), 250);
    MoviesTask(movie.get(), 0);
    ExpectFrameIn(world, FrameColours(2), box);
    SetMovieGWorld(movie.get(), nullptr, nullptr);
}

}  // namespace
