// The sound formats movie files carry and how libavcodec decodes each: one row a format (and
// sample size where that picks the decoder), for the builds with FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "platform/engine/sound/sound_descriptions.h"

namespace engine {

// How a format's bytes make packets. Constant formats (PCM, the laws, IMA 4:1) count one table
// sample per frame whatever the sample sizes say, so they are read a chunk at a time, with the
// chunk's bytes worked out from its frames; the others have a table sample per packet.
enum class SoundPacking { constant, perSample };

struct SoundDecoderChoice {
    AVCodecID codec = AV_CODEC_ID_NONE;
    SoundPacking packing = SoundPacking::perSample;
    int framesPerPacket = 1;  // constant formats
    int bytesPerPacket = 0;   // constant formats: of all channels
    // Packets decoded ahead of the wanted one after a jump, for decoders that carry state from
    // packet to packet (overlapped transforms, bit reservoirs).
    int prerollPackets = 0;
    std::vector<uint8_t> extradata;
    int sampleRate = 0;
    int channels = 0;
};

// The decoder for the description; none for a format not in the table, or a description that
// cannot play (no channels, no rate). Throws std::bad_alloc.
[[nodiscard]] std::optional<SoundDecoderChoice> ChooseSoundDecoder(
    const SoundDescription& description);

}  // namespace engine
