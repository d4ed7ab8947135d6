// What the decoded-frame cache buys, on H.264 movies with 250-frame groups of pictures (1080p at
// 60 fps, 480x352 at 30 fps):
//  - a step backward with a draw (GetMovieNextInterestingTime at rate -1, SetMovieTimeValue,
//    MoviesTask into a graphics world of the movie's size) against a step forward with a draw,
//    over the same 100 frames at the start of a group (target: within 1.5x); and back through a
//    whole group from its last frame, shown;
//  - MoviePictureZYX at 300 random times of the 480x352 movie against libavcodec decoding the same
//    frames directly from the key frame before each (target: within 0.5x);
//  - the heap a run holds beyond what the same frames take without a cache, against the cache's
//    bound (target: within 1.1x).
// Every run starts with the caches empty, from a jump to its first frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/libav_decoding.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

constexpr int16_t kNextTimeStep = 16;
constexpr Fixed kForward = 0x10000;
constexpr Fixed kBackward = -0x10000;
constexpr int kSteps = 100;
constexpr int kGroupLength = 250;
constexpr int kPictures = 300;
constexpr uint64_t kDefaultBound = uint64_t{64} << 20;
constexpr uint64_t kDefaultAllBound = uint64_t{256} << 20;

struct StepMovie {
    const char* name;
    int width;
    int height;
    int framesPerSecond;
    int seconds;
};

constexpr StepMovie kHd = {"h264-1920x1080-60fps-gop250.mov", 1920, 1080, 60, 5};
constexpr StepMovie kSd = {"h264-480x352-30fps-gop250.mov", 480, 352, 30, 20};

// The movie's time scale is 600, so that every frame starts at a whole movie time.
std::string MoviePath(const StepMovie& movie) {
    return bench::FfmpegMovie(
        movie.name, "-f lavfi -i testsrc2=size=" + std::to_string(movie.width) + "x" +
                        std::to_string(movie.height) +
                        ":rate=" + std::to_string(movie.framesPerSecond) +
                        ":duration=" + std::to_string(movie.seconds) +
                        " -c:v libx264 -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p "
                        "-preset fast -movie_timescale 600 -video_track_timescale 600");
}

void EmptyTheCaches() {
    engine_control::SetFrameCacheBounds(0, 0);
    engine_control::UseDefaultFrameCacheBounds();
}

// A movie opened as the host opens it, drawing into a graphics world of its size.
class DrawnMovie : public bench::MovieInWorld {
  public:
    explicit DrawnMovie(const StepMovie& plan) : MovieInWorld(MoviePath(plan)), plan_(plan) {}

    // The movie time frame `frame` starts at.
    TimeValue FrameStart(int frame) const {
        return static_cast<TimeValue>(frame * GetMovieTimeScale(movie()) /
                                      plan_.framesPerSecond);
    }
    void Show(TimeValue time) {
        SetMovieTimeValue(movie(), time);
        MoviesTask(movie(), 0);
    }
    // Steps to the next frame in the rate's direction and draws it; the new time, or -1.
    TimeValue Step(Fixed rate) {
        const OSType video = VideoMediaType;
        TimeValue next = -1;
        TimeValue duration = 0;
        GetMovieNextInterestingTime(movie(), kNextTimeStep, 1, &video,
                                    GetMovieTime(movie(), nullptr), rate, &next, &duration);
        if (next >= 0) {
            Show(next);
        }
        return next;
    }

  private:
    StepMovie plan_;
};

DrawnMovie* Opened(const StepMovie& plan) {
    static std::map<const char*, std::unique_ptr<DrawnMovie>> movies;
    auto& movie = movies[plan.name];
    if (movie == nullptr) {
        movie = std::make_unique<DrawnMovie>(plan);
    }
    return movie->ok() ? movie.get() : nullptr;
}

// `steps` steps from frame `first` in the rate's direction, each landing on the next frame.
struct StepRun {
    int first;
    int steps;
    Fixed rate;
};

bool RunSteps(DrawnMovie& movie, const StepRun& run, uint64_t* heapPeak = nullptr) {
    int frame = run.first;
    for (int step = 0; step < run.steps; ++step) {
        frame += run.rate > 0 ? 1 : -1;
        if (movie.Step(run.rate) != movie.FrameStart(frame)) {
            return false;
        }
        if (heapPeak != nullptr) {
            *heapPeak = std::max(*heapPeak, bench::HeapBytesInUse());
        }
    }
    return true;
}

void BM_Steps(benchmark::State& state, const StepMovie& plan, StepRun run, uint64_t bound) {
    DrawnMovie* movie = Opened(plan);
    if (movie == nullptr) {
        return bench::Fail(state, std::string("no movie ") + plan.name);
    }
    uint64_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyTheCaches();
        engine_control::SetFrameCacheBounds(bound, std::max(bound, kDefaultAllBound));
        movie->Show(movie->FrameStart(run.first));
        engine_control::ResetDecodedSampleCount();
        state.ResumeTiming();
        if (!RunSteps(*movie, run)) {
            engine_control::UseDefaultFrameCacheBounds();
            return state.SkipWithError("a step did not land on the next frame");
        }
        decoded += engine_control::DecodedSampleCount();
    }
    engine_control::UseDefaultFrameCacheBounds();
    state.counters["steps"] = run.steps;
    // Samples handed to the decoder a step, those it leaves out included.
    state.counters["samples_per_step"] =
        static_cast<double>(decoded) / static_cast<double>(state.iterations() * run.steps);
}

constexpr StepRun kForwardRun = {0, kSteps, kForward};
constexpr StepRun kBackwardRun = {kSteps, kSteps, kBackward};
constexpr StepRun kBackThroughGroup = {kGroupLength - 1, kGroupLength - 1, kBackward};

BENCHMARK_CAPTURE(BM_Steps, forward_1080p, kHd, kForwardRun, kDefaultBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Steps, backward_1080p, kHd, kBackwardRun, kDefaultBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Seconds a run: shown figures, run once.
BENCHMARK_CAPTURE(BM_Steps, back_through_group_1080p, kHd, kBackThroughGroup, kDefaultBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(BM_Steps, back_through_group_1080p_256MB, kHd, kBackThroughGroup,
                  uint64_t{256} << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(BM_Steps, forward_480p, kSd, kForwardRun, kDefaultBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Steps, backward_480p, kSd, kBackwardRun, kDefaultBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Steps, back_through_group_480p, kSd, kBackThroughGroup, kDefaultBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Pictures at random times

// The middle of 300 frames of the 480x352 movie chosen at random, the same in every run, in
// seconds.
const std::vector<double>& PictureTimes() {
    static const std::vector<double> times = [] {
        std::mt19937 random(20130302);
        std::uniform_int_distribution<int> frame(0, kSd.framesPerSecond * kSd.seconds - 1);
        std::vector<double> chosen;
        for (int index = 0; index < kPictures; ++index) {
            chosen.push_back((frame(random) + 0.5) / kSd.framesPerSecond);
        }
        return chosen;
    }();
    return times;
}

void BM_RandomFramesWithLibavcodec(benchmark::State& state) {
    const std::string path = MoviePath(kSd);
    if (path.empty()) {
        return bench::Fail(state, "no 480x352 movie");
    }
    bench::DecodeEachTime(state, path, PictureTimes());
}
// Half a minute a run: three runs.
BENCHMARK(BM_RandomFramesWithLibavcodec)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

using PictureMethod = studio::Object* (*)(studio::Object*, double);

void BM_RandomMoviePictureZYX(benchmark::State& state) {
    const std::string path = MoviePath(kSd);
    if (path.empty()) {
        return bench::Fail(state, "no 480x352 movie");
    }
    bench::PluginSession session(path);
    const auto method =
        session.ok() ? session.MethodFunction<PictureMethod>("MoviePictureZYX", 1) : nullptr;
    if (method == nullptr) {
        return bench::Fail(state, "no MoviePictureZYX: " + session.error());
    }
    for (auto _ : state) {
        state.PauseTiming();
        EmptyTheCaches();
        state.ResumeTiming();
        for (const double seconds : PictureTimes()) {
            studio::Object* picture = method(session.self(), seconds);
            if (picture == nullptr) {
                return state.SkipWithError("MoviePictureZYX gave nil");
            }
            session.host().Release(picture);
        }
    }
    state.counters["pictures"] = kPictures;
}
BENCHMARK(BM_RandomMoviePictureZYX)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

// ---- Memory

// The heap's peak during the run, sampled after every step, above the heap before it; a movie of
// its own each time, so that the decoder starts from nothing.
uint64_t HeapPeakOfRun(const StepMovie& plan, const StepRun& run, uint64_t bound, bool* ok) {
    EmptyTheCaches();
    engine_control::SetFrameCacheBounds(bound, bound);
    DrawnMovie movie(plan);
    const uint64_t before = bench::HeapBytesInUse();
    uint64_t peak = before;
    *ok = movie.ok();
    if (*ok) {
        movie.Show(movie.FrameStart(run.first));
        *ok = RunSteps(movie, run, &peak);
    }
    engine_control::UseDefaultFrameCacheBounds();
    return peak - before;
}

// The heap a backward run holds beyond the forward run over the same frames without a cache
// (the decoder's own frames and the drawing's), as a share of the cache's bound.
void BM_HeapBeyondTheDecoder(benchmark::State& state, const StepMovie& plan, StepRun backward) {
    const StepRun forward = {backward.first - backward.steps, backward.steps, kForward};
    double share = 0;
    for (auto _ : state) {
        bool uncachedRan = false;
        bool cachedRan = false;
        const uint64_t uncached = HeapPeakOfRun(plan, forward, 0, &uncachedRan);
        const uint64_t cached = HeapPeakOfRun(plan, backward, kDefaultBound, &cachedRan);
        if (!uncachedRan || !cachedRan) {
            return state.SkipWithError("a run did not step through its frames");
        }
        share = (static_cast<double>(cached) - static_cast<double>(uncached)) / kDefaultBound;
        state.counters["uncached_peak_bytes"] = static_cast<double>(uncached);
        state.counters["cached_peak_bytes"] = static_cast<double>(cached);
    }
    state.counters["share_of_bound"] = share;
}
BENCHMARK_CAPTURE(BM_HeapBeyondTheDecoder, backward_1080p, kHd, kBackwardRun)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(BM_HeapBeyondTheDecoder, back_through_group_480p, kSd, kBackThroughGroup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
