// libav's records as the engine's video and sound parts own them, the one answer to libav
// running out of memory, and the one level of libav's messages.
#pragma once

#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace engine {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

inline void ThrowIfNull(const void* pointer) {
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
}

// libav's messages, process-wide, down to the fatal ones: the engine reports a sample it cannot
// decode by its result (nothing drawn, silence), as QuickTime does, and the decoders' own words
// about damaged samples would only be noise. For every part that opens a decoder, so that video
// and sound never set two levels.
inline void QuietLibavMessages() {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
}

}  // namespace engine
