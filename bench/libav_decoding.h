// The reference the picture benchmarks measure against: a movie's video decoded with libavcodec
// directly, seeking to the key frame before each time and decoding up to the frame shown then.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace bench {

class LibavDecoder {
  public:
    explicit LibavDecoder(const std::string& path);
    ~LibavDecoder();
    LibavDecoder(const LibavDecoder&) = delete;
    LibavDecoder& operator=(const LibavDecoder&) = delete;

    bool ok() const { return codec_ != nullptr; }

    // Decodes the frame shown at `seconds`, from the key frame before it; false when none came.
    bool DecodeAt(double seconds);

  private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
    int stream_ = -1;
};

// The reference run: each iteration decodes the frames at `times` with libavcodec directly, from
// the key frame before each; the state fails when the movie cannot be decoded.
void DecodeEachTime(benchmark::State& state, const std::string& path,
                    const std::vector<double>& times);

}  // namespace bench
