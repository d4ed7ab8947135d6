// Playing a movie whose frames decode slowly: the test clock moves on by a fixed delay for every
// sample a decoder is handed, so that each MoviesTask pass can be checked against its budget of
// one frame's duration, and the frames drawn against those due, without wall-clock margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/playback_constants.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/video/decoding_threads.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/movie_file_fixtures.h"
#include "tests/engine/video_fixtures.h"

#if ZYX_WITH_LIBAV

namespace {

using engine_test::OwnedMovie;
using video_test::VideoFixture;

constexpr int64_t kSampleDelayMilliseconds = 70;
constexpr int kNoFrame = -1;

// 10 frames a second, 3 seconds, a sync sample every 10 frames, B-frames.
const VideoFixture& Fixture() {
    return video_test::FixtureNamed("h264_b_frames_mov");
}

// A fixture's movie drawing into a graphics world of the movie's size, both let go with it.
class MovieInItsWorld {
  public:
    explicit MovieInItsWorld(const VideoFixture& fixture)
        : movie_(movie_files_test::OpenMovie(video_test::FixtureFile(fixture))) {
        const Rect bounds = {0, 0, static_cast<int16_t>(fixture.height),
                             static_cast<int16_t>(fixture.width)};
        if (movie_ != nullptr && NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0) == noErr) {
            SetMovieGWorld(movie_.get(), world_, nullptr);
        } else {
            world_ = nullptr;
        }
    }
    ~MovieInItsWorld() {
        movie_.reset();
        if (world_ != nullptr) {
            DisposeGWorld(world_);
        }
    }
    MovieInItsWorld(const MovieInItsWorld&) = delete;
    MovieInItsWorld& operator=(const MovieInItsWorld&) = delete;

    [[nodiscard]] bool ok() const { return movie_ != nullptr && world_ != nullptr; }
    [[nodiscard]] Movie movie() const { return movie_.get(); }
    [[nodiscard]] GWorldPtr world() const { return world_; }
    // The movie goes first, as a host lets go of it, and the world stays.
    void DisposeOfTheMovie() { movie_.reset(); }

  private:
    OwnedMovie movie_;
    GWorldPtr world_ = nullptr;
};

class SlowDecoding : public testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path file = video_test::FixtureFile(Fixture());
        reference_ = video_test::DecodeWithFfmpeg(file, Fixture().width, Fixture().height);
        ASSERT_EQ(reference_.frames.size(), 30u);
        engine_control::UseTestClock(true);
        playing_.emplace(Fixture());
        ASSERT_TRUE(playing_->ok());
        MoviesTask(movie(), 0);  // the first frame, before it plays
        ASSERT_EQ(FrameShown(), 0);
        engine_control::SetSampleDecodeDelay(kSampleDelayMilliseconds);
    }
    void TearDown() override {
        engine_control::SetSampleDecodeDelay(0);
        playing_.reset();
        engine_control::UseTestClock(false);
    }

    Movie movie() const { return playing_->movie(); }
    int64_t FrameMilliseconds() const { return 1000 / Fixture().framesPerSecond; }

    // The frame the movie's time is in.
    int FrameDue() const {
        const int64_t time = GetMovieTime(movie(), nullptr);
        const int64_t frame = time * Fixture().framesPerSecond / GetMovieTimeScale(movie());
        return static_cast<int>(std::min<int64_t>(frame, reference_.frames.size() - 1));
    }

    // The reference frame the world shows, or kNoFrame.
    int FrameShown() const {
        const std::vector<uint32_t> shown = video_test::WorldPixels(playing_->world());
        for (std::size_t frame = 0; frame < reference_.frames.size(); ++frame) {
            if (video_test::Psnr(reference_.frames[frame], shown) >= video_test::kMatchingPsnr) {
                return static_cast<int>(frame);
            }
        }
        return kNoFrame;
    }

    // One frame's time on the clock, then one pass; the clock time the pass took.
    int64_t PassAfterAFrame() {
        engine_control::AdvanceTestClock(FrameMilliseconds());
        const int64_t before = engine_control::ClockMicroseconds();
        MoviesTask(movie(), 0);
        EXPECT_EQ(GetMoviesError(), noErr);
        return engine_control::ClockMicroseconds() - before;
    }

    video_test::ReferenceFrames reference_;
    std::optional<MovieInItsWorld> playing_;
};

// Each sample takes most of a frame's duration, so the decoder falls behind: passes stay within
// their budget, frames already past are left out, what is drawn is never ahead of the movie's
// time and goes forward, and at the end the last frame is drawn.
TEST_F(SlowDecoding, PassesKeepToAFramesDurationAndSkipTheFramesThatArePast) {
    StartMovie(movie());
    std::vector<int> drawn = {0};
    for (int pass = 0; pass < 100 && drawn.back() != 29; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_LE(PassAfterAFrame(), FrameMilliseconds() * 1000);
        const int shown = FrameShown();
        ASSERT_NE(shown, kNoFrame);
        EXPECT_LE(shown, FrameDue());
        ASSERT_GE(shown, drawn.back());
        if (shown != drawn.back()) {
            drawn.push_back(shown);
        }
    }
    EXPECT_EQ(drawn.back(), 29) << "the decoder catches up once the movie is at its end";
    EXPECT_GT(drawn.size(), 2u) << "frames are drawn while the movie plays";
    EXPECT_LT(drawn.size(), 20u) << "frames that were past were skipped";
}

// With hintsPlayingEveryFrame nothing is skipped: each pass draws the next frame, however long it
// takes, while the movie's time goes on with the clock and reaches the end first.
TEST_F(SlowDecoding, PlayingEveryFrameDrawsEachFrameInOrderWhileTimeFollowsTheClock) {
    SetMoviePlayHints(movie(), hintsPlayingEveryFrame, hintsPlayingEveryFrame);
    StartMovie(movie());
    bool doneBeforeTheLastFrame = false;
    for (int frame = 1; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        PassAfterAFrame();
        ASSERT_EQ(FrameShown(), frame);
        doneBeforeTheLastFrame = doneBeforeTheLastFrame || (frame < 29 && IsMovieDone(movie()));
    }
    EXPECT_TRUE(doneBeforeTheLastFrame);
    PassAfterAFrame();
    EXPECT_EQ(FrameShown(), 29) << "the last frame stays";
}

// A jump while playing every frame is not played through: the next pass draws the new time.
TEST_F(SlowDecoding, PlayingEveryFrameGoesToANewTimeAtOnce) {
    SetMoviePlayHints(movie(), hintsPlayingEveryFrame, hintsPlayingEveryFrame);
    StartMovie(movie());
    PassAfterAFrame();
    ASSERT_EQ(FrameShown(), 1);
    SetMovieTimeValue(movie(), GetMovieTimeScale(movie()) * 2);
    MoviesTask(movie(), 0);
    EXPECT_EQ(FrameShown(), 20);
}

// StartMovie prerolls: the frame at the movie's time is decoded before its clock runs, however
// long that takes, and the first pass draws it without decoding again.
TEST_F(SlowDecoding, StartMovieDecodesTheFrameBeforeTheClockRuns) {
    const TimeValue middleOfFrame15 = GetMovieTimeScale(movie()) * 31 / 20;
    SetMovieTimeValue(movie(), middleOfFrame15);
    engine_control::ResetDecodedSampleCount();
    StartMovie(movie());
    EXPECT_GT(engine_control::DecodedSampleCount(), 1u) << "the group is decoded up to frame 15";
    EXPECT_EQ(GetMovieTime(movie(), nullptr), middleOfFrame15)
        << "the time prerolling took is not the movie's";
    const uint64_t decoded = engine_control::DecodedSampleCount();
    MoviesTask(movie(), 0);
    EXPECT_EQ(FrameShown(), 15);
    EXPECT_EQ(engine_control::DecodedSampleCount(), decoded);
}

#ifdef __linux__
}  // namespace
#include <dirent.h>
namespace {

int ThreadsOfTheProcess() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

// The decoder's threads belong to the media: a movie disposed of in the middle of decoding takes
// them with it (and, under LeakSanitizer, everything else).
TEST(DecodingThreads, AMovieDisposedOfWhileItsFramesDecodeLeavesNoThreads) {
    engine_control::UseTestClock(true);
    const int before = ThreadsOfTheProcess();
    MovieInItsWorld playing(Fixture());
    ASSERT_TRUE(playing.ok());
    StartMovie(playing.movie());
    for (int pass = 0; pass < 3; ++pass) {
        engine_control::AdvanceTestClock(100);
        MoviesTask(playing.movie(), 0);
    }
    if (engine::FrameThreadCount() > 1) {
        EXPECT_GE(ThreadsOfTheProcess(), before + engine::FrameThreadCount())
            << "a playing movie decodes with frame threads";
    }
    playing.DisposeOfTheMovie();
    EXPECT_EQ(ThreadsOfTheProcess(), before);
    engine_control::UseTestClock(false);
}

// Stepping backward, the runs that refill the frame cache decode on frame threads and are
// drained: the decoder goes with its threads once a run is done, so a stopped movie stepped back
// holds none between steps, and the frames shown are still those of their times.
TEST(DecodingThreads, SteppingBackwardHoldsNoThreadsBetweenSteps) {
    const std::filesystem::path file = video_test::FixtureFile(Fixture());
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file, Fixture().width, Fixture().height);
    ASSERT_EQ(reference.frames.size(), 30u);
    const int before = ThreadsOfTheProcess();
    MovieInItsWorld stepped(Fixture());
    ASSERT_TRUE(stepped.ok());
    const Movie movie = stepped.movie();
    const int64_t scale = GetMovieTimeScale(movie);
    const int fps = Fixture().framesPerSecond;
    auto show = [&](int frame) {
        SetMovieTimeValue(movie, static_cast<TimeValue>((2 * frame + 1) * scale / (2 * fps)));
        MoviesTask(movie, 0);
    };
    auto shown = [&] { return video_test::WorldPixels(stepped.world()); };
    // Under a bound of 6 frames, a run every few steps, each from the group's sync sample.
    const auto frameBytes = static_cast<uint64_t>(Fixture().width * Fixture().height * 3 / 2);
    video_test::FrameCacheBounds smallWindow(6 * frameBytes, uint64_t{64} << 20);
    show(29);
    engine_control::ResetDecodedSampleCount();
    for (int frame = 28; frame >= 11; --frame) {
        SCOPED_TRACE(frame);
        show(frame);
        EXPECT_GE(video_test::Psnr(reference.frames.at(frame), shown()), video_test::kMatchingPsnr);
    }
    EXPECT_GT(engine_control::DecodedSampleCount(), 0u);
    EXPECT_EQ(ThreadsOfTheProcess(), before);
}

// An HD movie playing converts its frames in bands on threads of its converter: the frames drawn
// are those ffmpeg decodes, and once the movie stops, the next frame drawn lets those threads go.
TEST(DecodingThreads, HdFramesPlayingConvertOnBandThreadsThatGoWhenTheMovieStops) {
    const VideoFixture& hd = video_test::FixtureNamed("h264_720p_mov");
    const std::filesystem::path file = video_test::FixtureFile(hd);
    const video_test::ReferenceFrames reference =
        video_test::DecodeWithFfmpeg(file, hd.width, hd.height);
    ASSERT_EQ(reference.frames.size(), 10u);
    engine_control::UseTestClock(true);
    MovieInItsWorld playing(hd);
    ASSERT_TRUE(playing.ok());
    const Movie movie = playing.movie();
    auto shows = [&](int frame) {
        return video_test::Psnr(reference.frames[frame],
                                video_test::WorldPixels(playing.world())) >=
               video_test::kMatchingPsnr;
    };
    MoviesTask(movie, 0);
    const int stopped = ThreadsOfTheProcess();
    SetMoviePlayHints(movie, hintsPlayingEveryFrame, hintsPlayingEveryFrame);
    StartMovie(movie);
    for (int frame = 1; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        engine_control::AdvanceTestClock(1000 / hd.framesPerSecond);
        MoviesTask(movie, 0);
        EXPECT_TRUE(shows(frame));
    }
    StopMovie(movie);
    SetMovieTimeValue(movie, GetMovieTimeScale(movie) / 2);
    MoviesTask(movie, 0);
    EXPECT_TRUE(shows(2));
    EXPECT_EQ(ThreadsOfTheProcess(), stopped);
    engine_control::UseTestClock(false);
}
#endif

}  // namespace

#endif  // ZYX_WITH_LIBAV
