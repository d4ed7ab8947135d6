// Playing movies that one core cannot decode in time: 4K HEVC at 30 frames a second and 1080p
// H.264 at 60, ten seconds each.
//
// - BM_Playback: the movie plays at rate 1 into a graphics world of its size on the system's
//   clock, MoviesTask called in a loop as an application's idle time calls it: frames drawn
//   against frames due, the cores, the frame threads and the samples decoded a second.
// - BM_EngineDecodeRate against BM_LibavcodecDecodeRate: every frame drawn in order (playing every
//   frame, on the test clock) against libavcodec decoding the same frames with the same number of
//   frame threads, straight from libavformat, as `ffmpeg -threads N -f null` decodes them.
// - BM_FfmpegCommandDecodeRate: the same frames through the system's ffmpeg command, for
//   reference: on x86-64 its HEVC decoder has assembly that 32-bit builds go without.
// - BM_PictureLatency and BM_StepLatency: libavcodec with one thread, slice threads and frame
//   threads, for a picture at a random time (from its key frame) and for a step to the next frame,
//   which is what decides the threads of a decoder that serves pictures.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/playback_constants.h"
#include "platform/engine/model/editing.h"
#include "platform/engine/model/interesting_time.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/video/decoding_threads.h"

namespace {

constexpr int kSeconds = 10;

struct BenchMovie {
    const char* name;
    const char* arguments;
    int framesPerSecond;
};

const BenchMovie kMovies[] = {
    {"hevc-4k-30.mov",
     "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=10 -c:v libx265 -preset ultrafast "
     "-g 30 -x265-params log-level=error -tag:v hvc1 -pix_fmt yuv420p",
     30},
    {"h264-1080p-60.mov",
     "-f lavfi -i testsrc2=size=1920x1080:rate=60:duration=10 -c:v libx264 -preset veryfast "
     "-g 60 -pix_fmt yuv420p",
     60},
};

const std::string& MoviePath(const BenchMovie& movie) {
    static std::string paths[std::size(kMovies)];
    std::string& path = paths[&movie - kMovies];
    if (path.empty()) {
        path = bench::FfmpegMovie(movie.name, movie.arguments);
    }
    return path;
}

const BenchMovie& MovieOf(const benchmark::State& state) {
    return kMovies[state.range(0)];
}

// A movie opened as the host opens it, drawing into a graphics world of its own size.
class PlayingMovie : public bench::MovieInWorld {
  public:
    using MovieInWorld::MovieInWorld;

    // The frame the last pass drew, counted from 0 in the movie's time; -1 before any.
    int64_t FrameDrawn(int framesPerSecond) const {
        const MovieRecord* record = engine::FindLiveMovie(movie());
        if (record == nullptr || !record->playback.drawn || record->tracks.empty()) {
            return -1;
        }
        const TrackRecord& track = *record->tracks.front();
        const MediaRecord& media = *track.media;
        const std::optional<int64_t> mediaTime =
            engine::TrackMediaTimeAt(track, record->playback.drawn->time, record->timeScale);
        const std::optional<int64_t> firstShown =
            engine::TrackMediaTimeAt(track, 0, record->timeScale);
        if (!mediaTime || !firstShown) {
            return -1;
        }
        const std::optional<engine::TimeSpan> frame =
            engine::TimeIndexOf(media).LastStartingBy(*mediaTime, engine::SampleKind::every);
        if (!frame) {
            return -1;
        }
        return ((frame->start - *firstShown) * framesPerSecond + media.timeScale / 2) /
               media.timeScale;
    }
};

void BM_Playback(benchmark::State& state) {
    const BenchMovie& movie = MovieOf(state);
    if (MoviePath(movie).empty()) {
        return bench::Fail(state, std::string("no movie ") + movie.name);
    }
    std::set<int64_t> drawn;
    uint64_t samples = 0;
    double seconds = 0;
    for (auto _ : state) {
        PlayingMovie playing(MoviePath(movie));
        if (!playing.ok()) {
            return bench::Fail(state, std::string("cannot play ") + movie.name);
        }
        drawn.clear();
        engine_control::ResetDecodedSampleCount();
        const auto start = std::chrono::steady_clock::now();
        StartMovie(playing.movie());
        while (!IsMovieDone(playing.movie())) {
            MoviesTask(playing.movie(), 0);
            drawn.insert(playing.FrameDrawn(movie.framesPerSecond));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples = engine_control::DecodedSampleCount();
        drawn.erase(-1);
    }
    const double due = kSeconds * movie.framesPerSecond;
    state.counters["frames_due"] = due;
    state.counters["frames_drawn"] = static_cast<double>(drawn.size());
    state.counters["drawn_of_due"] = drawn.size() / due;
    state.counters["samples_per_second"] = samples / seconds;
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["frame_threads"] = engine::FrameThreadCount();
}
BENCHMARK(BM_Playback)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_EngineDecodeRate(benchmark::State& state) {
    const BenchMovie& movie = MovieOf(state);
    if (MoviePath(movie).empty()) {
        return bench::Fail(state, std::string("no movie ") + movie.name);
    }
    const int frames = kSeconds * movie.framesPerSecond;
    engine_control::UseTestClock(true);
    for (auto _ : state) {
        PlayingMovie playing(MoviePath(movie));
        if (!playing.ok()) {
            engine_control::UseTestClock(false);
            return bench::Fail(state, std::string("cannot play ") + movie.name);
        }
        SetMoviePlayHints(playing.movie(), hintsPlayingEveryFrame, hintsPlayingEveryFrame);
        MoviesTask(playing.movie(), 0);
        StartMovie(playing.movie());
        for (int pass = 0;
             pass < 2 * frames && playing.FrameDrawn(movie.framesPerSecond) < frames - 1; ++pass) {
            engine_control::AdvanceTestClock(1000 / movie.framesPerSecond);
            MoviesTask(playing.movie(), 0);
        }
        if (playing.FrameDrawn(movie.framesPerSecond) != frames - 1) {
            engine_control::UseTestClock(false);
            return state.SkipWithError("not every frame was drawn");
        }
    }
    engine_control::UseTestClock(false);
    state.counters["frames"] = frames;
    state.counters["frames_per_second"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EngineDecodeRate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// ---- libavcodec directly

enum ThreadKind { kOneThread, kSliceThreads, kFrameThreads };

struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    bool draining = false;

    Decoder(const std::string& path, ThreadKind threads) {
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            return;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr) {
            return;
        }
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = threads == kOneThread ? 1 : engine::FrameThreadCount();
        codec->thread_type = threads == kFrameThreads ? FF_THREAD_FRAME : FF_THREAD_SLICE;
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            avcodec_free_context(&codec);
        }
    }
    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool ok() const { return codec != nullptr; }

    // The next frame in display order, in `frame`; false at the end.
    bool NextFrame() {
        av_frame_unref(frame);
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                return true;
            }
            if (received != AVERROR(EAGAIN) || draining) {
                return false;
            }
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                draining = true;
                continue;
            }
            if (packet->stream_index == stream) {
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
    }

    // From the key frame before `seconds`, up to the frame shown then.
    bool FrameAt(double seconds, int framesPerSecond) {
        const AVRational base = format->streams[stream]->time_base;
        const auto target = static_cast<int64_t>(seconds * base.den / base.num);
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        draining = false;
        const int64_t frameLength = base.den / (base.num * framesPerSecond);
        while (NextFrame()) {
            if (frame->best_effort_timestamp + frameLength > target) {
                return true;
            }
        }
        return false;
    }
};

void BM_LibavcodecDecodeRate(benchmark::State& state) {
    const BenchMovie& movie = MovieOf(state);
    if (MoviePath(movie).empty()) {
        return bench::Fail(state, std::string("no movie ") + movie.name);
    }
    const int frames = kSeconds * movie.framesPerSecond;
    for (auto _ : state) {
        Decoder decoder(MoviePath(movie), kFrameThreads);
        if (!decoder.ok()) {
            return bench::Fail(state, "libavcodec cannot decode the movie");
        }
        int decoded = 0;
        while (decoder.NextFrame()) {
            ++decoded;
        }
        if (decoded != frames) {
            return state.SkipWithError("not every frame decoded");
        }
    }
    state.counters["frames"] = frames;
    state.counters["frame_threads"] = engine::FrameThreadCount();
    state.counters["frames_per_second"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LibavcodecDecodeRate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The same frames through the ffmpeg command with the same number of threads, process start
// included: the system's own build, for the machine's architecture, which is not the plugin's.
void BM_FfmpegCommandDecodeRate(benchmark::State& state) {
    const BenchMovie& movie = MovieOf(state);
    if (MoviePath(movie).empty()) {
        return bench::Fail(state, std::string("no movie ") + movie.name);
    }
    const std::string command = "ffmpeg -nostdin -v error -threads " +
                                std::to_string(engine::FrameThreadCount()) + " -i '" +
                                MoviePath(movie) + "' -f null -";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            return state.SkipWithError("ffmpeg cannot decode the movie");
        }
    }
    const int frames = kSeconds * movie.framesPerSecond;
    state.counters["frames"] = frames;
    state.counters["frames_per_second"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FfmpegCommandDecodeRate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

constexpr int kPictures = 5;
constexpr int kSteps = 30;

// A picture at 5 random times, the same in every run: the time of one, in the counters.
void BM_PictureLatency(benchmark::State& state) {
    const BenchMovie& movie = MovieOf(state);
    if (MoviePath(movie).empty()) {
        return bench::Fail(state, std::string("no movie ") + movie.name);
    }
    Decoder decoder(MoviePath(movie), static_cast<ThreadKind>(state.range(1)));
    if (!decoder.ok()) {
        return bench::Fail(state, "libavcodec cannot decode the movie");
    }
    std::mt19937 random(20130301);
    std::uniform_real_distribution<double> time(0, kSeconds - 0.5);
    std::vector<double> times;
    for (int index = 0; index < kPictures; ++index) {
        times.push_back(time(random));
    }
    for (auto _ : state) {
        for (const double seconds : times) {
            if (!decoder.FrameAt(seconds, movie.framesPerSecond)) {
                return state.SkipWithError("no frame decoded");
            }
        }
    }
    state.counters["milliseconds_a_picture"] =
        benchmark::Counter(kPictures * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

// Thirty steps forward from the start, the first picture included.
void BM_StepLatency(benchmark::State& state) {
    const BenchMovie& movie = MovieOf(state);
    if (MoviePath(movie).empty()) {
        return bench::Fail(state, std::string("no movie ") + movie.name);
    }
    for (auto _ : state) {
        Decoder decoder(MoviePath(movie), static_cast<ThreadKind>(state.range(1)));
        if (!decoder.ok()) {
            return bench::Fail(state, "libavcodec cannot decode the movie");
        }
        for (int step = 0; step < kSteps; ++step) {
            if (!decoder.NextFrame()) {
                return state.SkipWithError("no frame decoded");
            }
        }
    }
    state.counters["milliseconds_a_step"] = benchmark::Counter(
        kSteps * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void PictureArguments(benchmark::internal::Benchmark* benchmark) {
    for (int movie = 0; movie < static_cast<int>(std::size(kMovies)); ++movie) {
        for (const ThreadKind threads : {kOneThread, kSliceThreads, kFrameThreads}) {
            benchmark->Args({movie, threads});
        }
    }
}
BENCHMARK(BM_PictureLatency)
    ->Apply(PictureArguments)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StepLatency)
    ->Apply(PictureArguments)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
