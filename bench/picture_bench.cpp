// MoviePictureZYX at 50 random times of an H.264 movie with a key frame every 2 seconds, against
// decoding the same frames with libavcodec directly: seek to the key frame before the time, then
// decode up to the frame shown at that time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/libav_decoding.h"

namespace {

constexpr double kFramesPerSecond = 30;
constexpr int kFrames = 60 * 30;
constexpr int kPictures = 50;

using PictureMethod = studio::Object* (*)(studio::Object*, double);

const std::string& MoviePath() {
    static const std::string path = bench::FfmpegMovie(
        "h264-gop60.mov",
        "-f lavfi -i testsrc=size=320x240:rate=30:duration=60 -c:v libx264 -g 60 "
        "-pix_fmt yuv420p -preset fast");
    return path;
}

// The middle of 50 frames chosen at random, the same in every run, in seconds.
const std::vector<double>& PictureTimes() {
    static const std::vector<double> times = [] {
        std::mt19937 random(20130301);
        std::uniform_int_distribution<int> frame(0, kFrames - 1);
        std::vector<double> chosen;
        for (int index = 0; index < kPictures; ++index) {
            chosen.push_back((frame(random) + 0.5) / kFramesPerSecond);
        }
        return chosen;
    }();
    return times;
}

// ---- libavcodec directly

void BM_LibavcodecFrames(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no H.264 movie");
    }
    bench::DecodeEachTime(state, MoviePath(), PictureTimes());
}
BENCHMARK(BM_LibavcodecFrames)->Unit(benchmark::kMillisecond);

// ---- the plugin

// Whether the picture shows anything: a decoded test pattern has many colours, a picture drawn
// without a decoder has one.
bool PictureHasContent(studio::Host& host, studio::Object* picture) {
    const std::string path = bench::MoviePath("picture-check.bmp");
    if (!host.WritePictureBMP(picture, path)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    constexpr std::size_t kHeaderBytes = 54;
    for (std::size_t at = kHeaderBytes + 4; at + 3 < bytes.size(); at += 4) {
        if (bytes[at] != bytes[kHeaderBytes] || bytes[at + 1] != bytes[kHeaderBytes + 1] ||
            bytes[at + 2] != bytes[kHeaderBytes + 2]) {
            return true;
        }
    }
    return false;
}

void BM_MoviePictureZYX(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no H.264 movie");
    }
    bench::PluginSession session(MoviePath());
    const auto method =
        session.ok() ? session.MethodFunction<PictureMethod>("MoviePictureZYX", 1) : nullptr;
    if (method == nullptr) {
        return bench::Fail(state, "no MoviePictureZYX: " + session.error());
    }
    studio::Object* first = method(session.self(), PictureTimes().front());
    const bool decoded = first != nullptr && PictureHasContent(session.host(), first);
    if (first != nullptr) {
        session.host().Release(first);
    }
    for (auto _ : state) {
        for (const double seconds : PictureTimes()) {
            studio::Object* picture = method(session.self(), seconds);
            if (picture == nullptr) {
                return state.SkipWithError("MoviePictureZYX gave nil");
            }
            session.host().Release(picture);
        }
    }
    state.counters["pictures"] = kPictures;
    state.counters["decoder_present"] = decoded ? 1 : 0;
}
BENCHMARK(BM_MoviePictureZYX)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
