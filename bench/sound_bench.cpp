// One minute of 48 kHz stereo AAC decoded, mixed and resampled to the output's format: through the
// engine (a movie playing into the capture output as the test clock moves on a minute), against
// libavcodec and libswresample used directly on the same file, into the capture's 16-bit format.
// Target: the engine within 1.2x.
// The engine's counter "core_share" is the CPU time a second of sound takes, as a share of one
// core playing it in real time (target under 2%). The engine's minute is checked once to hold the
// tone, so that silence cannot pass for speed.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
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

// A minute of the movie from its start into a capture, as the test clock moves on a minute.
void CaptureOneMinute(Movie movie) {
    engine_control::UseSoundCapture("", kRate, 2);
    GoToBeginningOfMovie(movie);
    StartMovie(movie);
    engine_control::AdvanceTestClock(kSeconds * 1000);
}

// Whether the capture holds a minute of the tone, not a minute of silence.
bool CapturedTheTone() {
    const std::vector<int16_t> samples = engine_control::CapturedSound();
    double squares = 0;
    for (const int16_t sample : samples) {
        squares += static_cast<double>(sample) * sample;
    }
    return samples.size() == std::size_t{kSeconds} * kRate * 2 &&
           squares / static_cast<double>(samples.size()) > 1000.0 * 1000.0;
}

void BM_EngineMixesOneMinute(benchmark::State& state) {
    bench::OpenedMovie opened = bench::OpenMovie(MoviePath());
    if (opened.movie == nullptr) {
        state.SkipWithError("cannot open the movie");
        return;
    }
    engine_control::UseTestClock(true);
    CaptureOneMinute(opened.movie);
    const bool tone = CapturedTheTone();
    engine_control::ForgetSoundOutput();
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessSeconds();
        CaptureOneMinute(opened.movie);
        // Ends the capture without a copy of what it holds: the copy is the test's, not playing.
        benchmark::DoNotOptimize(engine_control::FinishSoundCapture());
        cpu += ProcessSeconds() - before;
    }
    state.counters["core_share"] = cpu / (static_cast<double>(state.iterations()) * kSeconds);
    engine_control::UseTestClock(false);
    bench::CloseOpenedMovie(opened);
    if (!tone) {
        state.SkipWithError("the capture does not hold a minute of the tone");
    }
}

void BM_LibavDecodesAndResamplesOneMinute(benchmark::State& state) {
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
        swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kRate, &codec->ch_layout,
                            codec->sample_fmt, codec->sample_rate, 0, nullptr);
        swr_init(resampler);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // The capture's format, with room for the minute from the start: the best libav can do.
        std::vector<int16_t> output;
        output.reserve(std::size_t{kSeconds} * kRate * 2);
        std::vector<int16_t> block(8192 * 2);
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

BENCHMARK(BM_EngineMixesOneMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavDecodesAndResamplesOneMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
