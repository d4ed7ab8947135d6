// What a sound description (an stsd entry of sound media, versions 0, 1 and 2) says about the
// samples: the format, rate, channels and sample size, how bytes make packets for formats whose
// packets have a constant size, and the extension atoms after it (inside a 'wave' atom too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/mpeg4_descriptors.h"

namespace engine {

struct SoundDescription {
    OSType format = 0;
    uint16_t version = 0;
    int channels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0;
    // Version 1 and 2: frames in a packet and bytes in a packet of all channels; 0 when not given.
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t lpcmFlags = 0;  // version 2
    ByteSpan extensions;     // the atoms after the description
};

// The description, or none when its bytes are too short for its version. Rates and channel counts
// are as written (a caller refuses 0).
[[nodiscard]] std::optional<SoundDescription> ReadSoundDescription(
    const SampleDescriptionEntry& entry);

// The payload of the first extension atom of that type, looked for among the description's atoms
// and inside its 'wave' atom.
[[nodiscard]] std::optional<ByteSpan> SoundExtensionAtom(const SoundDescription& description,
                                                         OSType type);

// The MPEG-4 decoder configuration of the 'esds' atom: its object type and decoder-specific bytes.
struct ElementaryStream {
    uint8_t objectType = 0;
    ByteSpan decoderSpecific;
};
[[nodiscard]] std::optional<ElementaryStream> ReadSoundElementaryStream(
    const SoundDescription& description);

}  // namespace engine
