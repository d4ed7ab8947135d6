// MoviePictureZYX at 50 random times of an H.264 movie with a key frame every 2 seconds, against
// decoding the same frames with libavcodec directly: seek to the key frame before the time, then
// decode up to the frame shown at that time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"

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

struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;

    explicit Decoder(const std::string& path) {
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
        codec->thread_count = 1;  // as the engine decodes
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

    // Decodes the frame shown at `seconds`; false when none came.
    bool DecodeAt(double seconds) {
        const AVRational base = format->streams[stream]->time_base;
        const auto target = static_cast<int64_t>(seconds * base.den / base.num);
        if (av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        const int64_t frameLength = static_cast<int64_t>(base.den / (base.num * kFramesPerSecond));
        bool draining = false;
        while (true) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                const bool shown = frame->best_effort_timestamp + frameLength > target;
                av_frame_unref(frame);
                if (shown) {
                    return true;
                }
                continue;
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
};

void BM_LibavcodecFrames(benchmark::State& state) {
    if (MoviePath().empty()) {
        return bench::Fail(state, "no H.264 movie");
    }
    Decoder decoder(MoviePath());
    if (!decoder.ok()) {
        return bench::Fail(state, "libavcodec cannot decode the movie");
    }
    for (auto _ : state) {
        for (const double seconds : PictureTimes()) {
            if (!decoder.DecodeAt(seconds)) {
                return state.SkipWithError("no frame decoded");
            }
        }
    }
    state.counters["pictures"] = kPictures;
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
