// The sound of every playing movie mixed for a span of output frames. Output frame f plays at
// clock reading origin + f / rate seconds; each movie's time base says what movie time that is,
// and each of its enabled sound tracks what media time (through its edits; empty edits are
// silence), at track volume x movie volume. Stopped, inactive, muted and backward-playing movies
// are silent; a looping movie wraps round, a palindrome is silent on its way back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/sound/sound_format.h"

namespace engine {

struct OutputSpan {
    SoundFormat format;
    int64_t originMicroseconds = 0;  // the clock reading at output frame 0
    int64_t firstFrame = 0;
    int frameCount = 0;
};

// Writes the span's frames into `mix` (frameCount x channels floats), clipped to [-1, 1].
// Throws std::bad_alloc.
void MixMovieSound(const std::vector<MovieRecord*>& movies, const OutputSpan& span, float* mix);

}  // namespace engine
