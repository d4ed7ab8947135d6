// One minute of 48 kHz stereo AAC decoded, mixed and resampled to the output's format: through the
// engine (a movie playing into the capture output as the test clock moves on a minute), against
// libavcodec and libswresample used directly on the same file. Target: the engine within 1.2x.
// The engine's counter "core_share" is the CPU time a second of sound takes, as a share of one
// core playing it in real time (target under 2%).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kRate = 48000;

const std::string& MoviePath() {
    static const std::string path = bench::FfmpegMovie(
        "aac-48k-stereo-60s.mov",
        "-f lavfi -i aevalsrc='0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)':s=48000:d=60 -c:a aac "
        "-b:a 128k");
    return path;
}

double ProcessSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void EngineMixesOneMinute(benchmark::State& state) {
    FSSpec spec{};
    NativePathNameToFSSpec(const_cast<char*>(MoviePath().c_str()), &spec, 0);
    int16_t file = 0;
    Movie movie = nullptr;
    int16_t resourceID = 0;
    if (OpenMovieFile(&spec, &file, fsRdPerm) != noErr ||
        NewMovieFromFile(&movie, file, &resourceID, nullptr, newMovieActive, nullptr) != noErr) {
        state.SkipWithError("cannot open the movie");
        return;
    }
    CloseMovieFile(file);
    engine_control::UseTestClock(true);
    double cpu = 0;
    for (auto _ : state) {
        engine_control::UseSoundCapture("", kRate, 2);
        GoToBeginningOfMovie(movie);
        StartMovie(movie);
        const double before = ProcessSeconds();
        engine_control::AdvanceTestClock(kSeconds * 1000);
        cpu += ProcessSeconds() - before;
        benchmark::DoNotOptimize(engine_control::CapturedSound().size());
        engine_control::ForgetSoundOutput();
    }
    state.counters["core_share"] = cpu / (state.iterations() * kSeconds);
    DisposeMovie(movie);
    engine_control::UseTestClock(false);
}

void LibavDecodesAndResamplesOneMinute(benchmark::State& state) {
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, MoviePath().c_str(), nullptr, nullptr) != 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("cannot open the movie");
            return;
        }
        const AVCodec* decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, 2);
        SwrContext* resampler = nullptr;
        swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kRate, &codec->ch_layout,
                            codec->sample_fmt, codec->sample_rate, 0, nullptr);
        swr_init(resampler);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<float> output;
        std::vector<float> block(8192 * 2);
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0) {
                while (avcodec_receive_frame(codec, frame) == 0) {
                    uint8_t* out = reinterpret_cast<uint8_t*>(block.data());
                    const int made = swr_convert(resampler, &out, 8192,
                                                 const_cast<const uint8_t**>(frame->extended_data),
                                                 frame->nb_samples);
                    output.insert(output.end(), block.begin(), block.begin() + 2 * made);
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(output.size());
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
}

BENCHMARK(EngineMixesOneMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(LibavDecodesAndResamplesOneMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
