// The format the engine's sound output takes: interleaved 32-bit floats at a rate, in channels.
#pragma once

namespace engine {

struct SoundFormat {
    int rate = 48000;
    int channels = 2;
};

[[nodiscard]] inline bool operator==(const SoundFormat& a, const SoundFormat& b) {
    return a.rate == b.rate && a.channels == b.channels;
}

}  // namespace engine
