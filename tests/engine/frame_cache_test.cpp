// The decoded-frame cache: pictures served from it are those decoded without it, byte for byte,
// in any order and under any bound; stepping backward decodes a group once when it fits and a
// bounded number of runs when it does not; the bounds hold for each media and for all together;
// a table change, a short memory and a new box or graphics world are handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "tests/engine/dib_reading.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/movie_file_fixtures.h"
#include "tests/engine/video_fixtures.h"

#if ZYX_WITH_LIBAV

namespace {

using engine_test::OwnedMovie;
using video_test::FrameCacheBounds;
using video_test::VideoFixture;

constexpr uint64_t kDefaultBound = uint64_t{64} << 20;
constexpr uint64_t kDefaultAllBound = uint64_t{256} << 20;
constexpr int kGroupLength = 60;

// 90 frames of H.264 with B-frames: a group of 60 frames, then one of 30.
const VideoFixture& LongGroups() {
    static const VideoFixture fixture = {
        "h264_long_groups_mov",
        "-f lavfi -i testsrc2=size=160x120:rate=30 -t 3 -c:v libx264 -bf 3 -g 60 -keyint_min 60 "
        "-sc_threshold 0 -pix_fmt yuv420p",
        ".mov",
        160,
        120,
        30,
        true};
    return fixture;
}

std::filesystem::path LongGroupsFile() {
    return video_test::FixtureFile(LongGroups());
}

// GetMoviePict at the middle of display frame `frame`, as 0xRRGGBB pixels, rows top first.
std::vector<uint32_t> PictureOf(Movie movie, int frame) {
    const int64_t scale = GetMovieTimeScale(movie);
    const auto time =
        static_cast<TimeValue>((2 * frame + 1) * scale / (2 * LongGroups().framesPerSecond));
    std::vector<uint32_t> pixels;
    PicHandle picture = GetMoviePict(movie, time);
    if (picture == nullptr) {
        ADD_FAILURE() << "no picture of frame " << frame;
        return pixels;
    }
    return frames_test::PixelsOf(picture);
}

Media VideoMediaOf(const OwnedMovie& movie) {
    return GetTrackMedia(GetMovieIndTrack(movie.get(), 1));
}

// The pictures of those frames, in that order, on a movie just opened.
std::vector<std::vector<uint32_t>> PicturesInOrder(const std::vector<int>& frames) {
    OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
    std::vector<std::vector<uint32_t>> pictures;
    for (const int frame : frames) {
        pictures.push_back(PictureOf(movie.get(), frame));
    }
    return pictures;
}

// The pictures of those frames decoded as if each were the first of its group.
std::vector<std::vector<uint32_t>> UncachedPictures(const std::vector<int>& frames) {
    FrameCacheBounds noCache(0, 0);
    return PicturesInOrder(frames);
}

// The bytes one frame of the fixture takes in a cache.
uint64_t FrameBytes() {
    static const uint64_t bytes = [] {
        OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
        PictureOf(movie.get(), 5);
        return engine_control::FrameCacheBytes(VideoMediaOf(movie));
    }();
    return bytes;
}

// Back from the last frame of the first group to its first, then forward again.
std::vector<int> BackAndForthOverTheGroup() {
    std::vector<int> frames;
    for (int frame = kGroupLength - 1; frame >= 0; --frame) {
        frames.push_back(frame);
    }
    for (int frame = 1; frame < kGroupLength + 5; ++frame) {
        frames.push_back(frame);
    }
    return frames;
}

std::vector<int> EveryFrameInRandomOrder() {
    std::vector<int> frames(90);
    std::iota(frames.begin(), frames.end(), 0);
    std::shuffle(frames.begin(), frames.end(), std::mt19937(20130303));
    return frames;
}

// ---- The same pictures -------------------------------------------------------------------------

TEST(FrameCache, PicturesAreThoseDecodedWithoutItByteForByte) {
    ASSERT_GT(FrameBytes(), 0u);
    struct Order {
        const char* name;
        std::vector<int> frames;
    };
    const Order orders[] = {{"back over a group and forward", BackAndForthOverTheGroup()},
                            {"every frame in random order", EveryFrameInRandomOrder()}};
    struct Bound {
        const char* name;
        uint64_t perMedia;
    };
    const Bound bounds[] = {{"default: the group fits", kDefaultBound},
                            {"7 frames: the group is split", 7 * FrameBytes()},
                            {"2 frames", 2 * FrameBytes()}};
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(LongGroupsFile(), 160, 120);
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const std::vector<std::vector<uint32_t>> uncached = UncachedPictures(order.frames);
        for (std::size_t index = 0; index < order.frames.size(); index += 17) {
            EXPECT_GE(video_test::Psnr(reference.frames.at(order.frames[index]), uncached[index]),
                      video_test::kMatchingPsnr);
        }
        for (const Bound& bound : bounds) {
            SCOPED_TRACE(bound.name);
            FrameCacheBounds bounds(bound.perMedia, kDefaultAllBound);
            const std::vector<std::vector<uint32_t>> cached = PicturesInOrder(order.frames);
            for (std::size_t index = 0; index < order.frames.size(); ++index) {
                EXPECT_EQ(cached[index], uncached[index]) << "frame " << order.frames[index];
            }
        }
    }
}

// A new box converts the kept frame to the new size: the picture is ffmpeg's scaled frame, and
// nothing is decoded for it.
TEST(FrameCache, ANewBoxConvertsTheKeptFrame) {
    OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
    ASSERT_NE(movie, nullptr);
    for (int frame = 20; frame >= 10; --frame) {
        PictureOf(movie.get(), frame);
    }
    const Rect box = {0, 0, 60, 80};
    SetMovieBox(movie.get(), &box);
    const video_test::ReferenceFrames scaled = video_test::DecodeWithFfmpeg(
        LongGroupsFile(), 80, 60, video_test::ScaledReferenceOptions(LongGroups(), 80, 60));
    for (const int frame : {15, 12}) {
        SCOPED_TRACE(frame);
        engine_control::ResetDecodedSampleCount();
        EXPECT_GE(video_test::Psnr(scaled.frames.at(frame), PictureOf(movie.get(), frame)),
                  video_test::kMatchingPsnr);
        EXPECT_EQ(engine_control::DecodedSampleCount(), 0u);
    }
}

// ---- The work a step backward costs ------------------------------------------------------------

// Samples handed to the decoder for each picture, stepping back from the group's last frame.
std::vector<uint64_t> CostsSteppingBack(uint64_t perMediaBound) {
    FrameCacheBounds bounds(perMediaBound, kDefaultAllBound);
    OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
    std::vector<uint64_t> costs;
    for (int frame = kGroupLength - 1; frame >= 0; --frame) {
        engine_control::ResetDecodedSampleCount();
        PictureOf(movie.get(), frame);
        costs.push_back(engine_control::DecodedSampleCount());
    }
    return costs;
}

// Reordering holds back at most 3 frames here, so a run from the sync sample to frame i hands the
// decoder at most i + 4 samples.
constexpr uint64_t kHeldBack = 4;

// After the jump to the group's last frame, one run keeps the whole group (the frames the jump
// decoded whole on the way may serve the first steps).
TEST(FrameCache, AGroupThatFitsIsDecodedOnceSteppingBack) {
    const std::vector<uint64_t> costs = CostsSteppingBack(kDefaultBound);
    EXPECT_LE(costs[0], kGroupLength + kHeldBack);
    const auto runs =
        std::count_if(costs.begin() + 1, costs.end(), [](uint64_t cost) { return cost != 0; });
    EXPECT_EQ(runs, 1);
    EXPECT_LE(*std::max_element(costs.begin() + 1, costs.end()), kGroupLength + kHeldBack);
}

// Under a bound of W frames, each run keeps the W frames before the one asked for: runs are W - 1
// steps apart or more, each costs at most a run from the sync sample, and the steps between cost
// nothing. Without the cache every step is a run.
TEST(FrameCache, AGroupSplitIntoWindowsCostsOneRunAWindow) {
    constexpr uint64_t kWindow = 8;
    const std::vector<uint64_t> costs = CostsSteppingBack(kWindow * FrameBytes());
    const std::vector<uint64_t> uncached = CostsSteppingBack(0);
    uint64_t runs = 0;
    std::size_t lastRun = 0;
    for (std::size_t step = 1; step < costs.size(); ++step) {
        const int frame = kGroupLength - 1 - static_cast<int>(step);
        SCOPED_TRACE(frame);
        EXPECT_LE(costs[step], uint64_t(frame) + 1 + kHeldBack);
        if (costs[step] == 0) {
            continue;
        }
        if (runs > 0) {
            EXPECT_GE(step - lastRun, kWindow - 1) << "a run too soon after the last";
        }
        ++runs;
        lastRun = step;
    }
    EXPECT_LE(runs, kGroupLength / (kWindow - 1) + 1);
    const uint64_t total = std::accumulate(costs.begin(), costs.end(), uint64_t{0});
    const uint64_t totalUncached = std::accumulate(uncached.begin(), uncached.end(), uint64_t{0});
    EXPECT_LT(total * 4, totalUncached);
}

// Playing backward at rate -1 into a graphics world: each pass of MoviesTask shows the frame of
// the clock's time, as ffmpeg decodes it, and the group is decoded once on the way back.
TEST(FrameCache, PlayingBackwardShowsEachFrameDecodingTheGroupOnce) {
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(LongGroupsFile(), 160, 120);
    engine_control::UseTestClock(true);
    OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
    ASSERT_NE(movie, nullptr);
    const Rect bounds = {0, 0, 120, 160};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetMovieGWorld(movie.get(), world, nullptr);
    auto shown = [&] { return video_test::WorldPixels(world); };
    const int64_t scale = GetMovieTimeScale(movie.get());
    const int fps = LongGroups().framesPerSecond;
    // From the middle of the group's last frame.
    SetMovieTimeValue(movie.get(),
                      static_cast<TimeValue>((2 * kGroupLength - 1) * scale / (2 * fps)));
    engine_control::ResetDecodedSampleCount();
    SetMovieRate(movie.get(), -0x10000);
    MoviesTask(movie.get(), 0);
    for (int frame = kGroupLength - 2, step = 1; frame >= 1; --frame, ++step) {
        SCOPED_TRACE(frame);
        engine_control::AdvanceTestClock(step * 1000 / fps - (step - 1) * 1000 / fps);
        MoviesTask(movie.get(), 0);
        EXPECT_GE(video_test::Psnr(reference.frames.at(frame), shown()), video_test::kMatchingPsnr);
    }
    // The jump to the last frame and one run for the rest, each a run through the group.
    EXPECT_LE(engine_control::DecodedSampleCount(), 2 * (kGroupLength + kHeldBack));
    StopMovie(movie.get());
    SetMovieGWorld(movie.get(), nullptr, nullptr);
    DisposeGWorld(world);
    engine_control::UseTestClock(false);
}

// ---- Bounds ------------------------------------------------------------------------------------

// Two movies of the same file, each media bounded to 20 frames and both together to 30: neither
// goes over its own bound nor both over theirs, and the media shown least recently gives way.
TEST(FrameCache, TwoMediaShareTheBoundOfAll) {
    const std::vector<int> frames = BackAndForthOverTheGroup();
    const std::vector<std::vector<uint32_t>> uncached = UncachedPictures(frames);
    const uint64_t perMedia = 20 * FrameBytes();
    const uint64_t all = 30 * FrameBytes();
    FrameCacheBounds bounds(perMedia, all);
    OwnedMovie first = movie_files_test::OpenMovie(LongGroupsFile());
    OwnedMovie second = movie_files_test::OpenMovie(LongGroupsFile());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Media firstMedia = VideoMediaOf(first);
    const Media secondMedia = VideoMediaOf(second);
    auto expectWithinBounds = [&] {
        const uint64_t firstBytes = engine_control::FrameCacheBytes(firstMedia);
        const uint64_t secondBytes = engine_control::FrameCacheBytes(secondMedia);
        EXPECT_LE(firstBytes, perMedia);
        EXPECT_LE(secondBytes, perMedia);
        EXPECT_LE(firstBytes + secondBytes, all);
        EXPECT_EQ(engine_control::FrameCacheBytes(), firstBytes + secondBytes);
    };
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(frames[index]);
        EXPECT_EQ(PictureOf(first.get(), frames[index]), uncached[index]);
        expectWithinBounds();
    }
    EXPECT_GT(engine_control::FrameCacheBytes(firstMedia), perMedia / 2);
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(frames[index]);
        EXPECT_EQ(PictureOf(second.get(), frames[index]), uncached[index]);
        expectWithinBounds();
    }
    EXPECT_GT(engine_control::FrameCacheBytes(secondMedia), perMedia / 2);
    EXPECT_LE(engine_control::FrameCacheBytes(firstMedia), all - perMedia / 2);

    // Smaller bounds let frames go at once.
    engine_control::SetFrameCacheBounds(3 * FrameBytes(), 4 * FrameBytes());
    EXPECT_LE(engine_control::FrameCacheBytes(firstMedia), 3 * FrameBytes());
    EXPECT_LE(engine_control::FrameCacheBytes(secondMedia), 3 * FrameBytes());
    EXPECT_LE(engine_control::FrameCacheBytes(), 4 * FrameBytes());
}

// Memory that runs short while a frame is kept lets go of every media's frames; the picture is
// still the right one, and frames are kept again from then on.
TEST(FrameCache, ShortMemoryLetsEveryCacheGo) {
    OwnedMovie first = movie_files_test::OpenMovie(LongGroupsFile());
    OwnedMovie second = movie_files_test::OpenMovie(LongGroupsFile());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<int> frames = {30, 29, 28, 27, 26};
    for (const int frame : frames) {
        PictureOf(first.get(), frame);
        PictureOf(second.get(), frame);
    }
    ASSERT_GE(engine_control::FrameCacheBytes(VideoMediaOf(second)), frames.size() * FrameBytes());
    const std::vector<uint32_t> uncached = UncachedPictures({40}).front();
    engine_control::FailNextFrameCacheCopy();
    EXPECT_EQ(PictureOf(first.get(), 40), uncached);
    EXPECT_EQ(engine_control::FrameCacheBytes(VideoMediaOf(second)), 0u);
    EXPECT_GE(engine_control::FrameCacheBytes(VideoMediaOf(first)), FrameBytes());
    engine_control::ResetDecodedSampleCount();
    PictureOf(second.get(), 28);
    EXPECT_GT(engine_control::DecodedSampleCount(), 0u) << "28 was let go";
}

// ---- Lifetime ----------------------------------------------------------------------------------

// A sample added to the media changes its tables: the frames kept before are let go, so the
// picture is decoded again.
TEST(FrameCache, ATableChangeLetsTheFramesGo) {
    OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
    ASSERT_NE(movie, nullptr);
    const Media media = VideoMediaOf(movie);
    for (int frame = 12; frame >= 5; --frame) {
        PictureOf(movie.get(), frame);
    }
    engine_control::ResetDecodedSampleCount();
    const std::vector<uint32_t> before = PictureOf(movie.get(), 10);
    ASSERT_EQ(engine_control::DecodedSampleCount(), 0u) << "frame 10 came from the cache";

    ASSERT_EQ(BeginMediaEdits(media), noErr);
    Handle bytes = NewHandleClear(16);
    ASSERT_EQ(AddMediaSample(media, bytes, 0, 16, 1, nullptr, 1, 0, nullptr), noErr);
    DisposeHandle(bytes);
    ASSERT_EQ(EndMediaEdits(media), noErr);

    engine_control::ResetDecodedSampleCount();
    EXPECT_EQ(PictureOf(movie.get(), 10), before);
    EXPECT_GT(engine_control::DecodedSampleCount(), 0u);
}

// The cache is keyed by sample, so a track that shows the same media twice through its edits
// shows the second time from the frames kept the first.
TEST(FrameCache, EditsShowingASampleAgainFindItKept) {
    OwnedMovie movie = movie_files_test::OpenMovie(LongGroupsFile());
    ASSERT_NE(movie, nullptr);
    const Track track = GetMovieIndTrack(movie.get(), 1);
    const Media media = GetTrackMedia(track);
    const TimeValue mediaFrame = GetMediaTimeScale(media) / LongGroups().framesPerSecond;
    const TimeValue movieEnd = GetMovieDuration(movie.get());
    // Frames 20 to 29 again after the end; the file's edit starts the media where its first
    // frame is shown, after the B-frames' delay.
    const std::vector<engine::EditListEntry>& edits = track->edits;
    ASSERT_EQ(edits.size(), 1u);
    const auto firstShown = static_cast<TimeValue>(edits.front().mediaTime);
    ASSERT_EQ(InsertMediaIntoTrack(track, movieEnd, firstShown + 20 * mediaFrame, 10 * mediaFrame,
                                   0x10000),
              noErr);
    for (int frame = 29; frame >= 20; --frame) {
        PictureOf(movie.get(), frame);
    }
    for (int frame = 20; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<uint32_t> first = PictureOf(movie.get(), frame);
        engine_control::ResetDecodedSampleCount();
        EXPECT_EQ(PictureOf(movie.get(), 90 + frame - 20), first);
        EXPECT_EQ(engine_control::DecodedSampleCount(), 0u);
    }
}

}  // namespace

#endif  // ZYX_WITH_LIBAV
