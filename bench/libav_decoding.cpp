#include "bench/libav_decoding.h"

#include "bench/bench_support.h"

namespace bench {

LibavDecoder::LibavDecoder(const std::string& path) {
    if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) != 0 ||
        avformat_find_stream_info(format_, nullptr) < 0) {
        return;
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ < 0 || decoder == nullptr) {
        return;
    }
    codec_ = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
    codec_->thread_count = 1;  // as the engine decodes
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
        avcodec_free_context(&codec_);
    }
}

LibavDecoder::~LibavDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

bool LibavDecoder::DecodeAt(double seconds) {
    const AVStream& stream = *format_->streams[stream_];
    const AVRational base = stream.time_base;
    const auto target = static_cast<int64_t>(seconds * base.den / base.num);
    if (av_seek_frame(format_, stream_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(codec_);
    const int64_t frameLength = av_rescale_q(1, av_inv_q(stream.avg_frame_rate), base);
    bool draining = false;
    while (true) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0) {
            const bool shown = frame_->best_effort_timestamp + frameLength > target;
            av_frame_unref(frame_);
            if (shown) {
                return true;
            }
            continue;
        }
        if (received != AVERROR(EAGAIN) || draining) {
            return false;
        }
        if (av_read_frame(format_, packet_) < 0) {
            avcodec_send_packet(codec_, nullptr);
            draining = true;
            continue;
        }
        if (packet_->stream_index == stream_) {
            avcodec_send_packet(codec_, packet_);
        }
        av_packet_unref(packet_);
    }
}

void DecodeEachTime(benchmark::State& state, const std::string& path,
                    const std::vector<double>& times) {
    LibavDecoder decoder(path);
    if (!decoder.ok()) {
        return Fail(state, "libavcodec cannot decode the movie");
    }
    for (auto _ : state) {
        for (const double seconds : times) {
            if (!decoder.DecodeAt(seconds)) {
                return state.SkipWithError("no frame decoded");
            }
        }
    }
    state.counters["pictures"] = static_cast<double>(times.size());
}

}  // namespace bench
