// A sound media's samples decoded and resampled to the output's format, for the builds with
// FFmpeg's libraries (ZYX_WITH_LIBAV). The decoder stays with the media
// (MediaRecord::soundDecoding), so that one output buffer goes on from where the last one ended;
// a time that does not follow on (a jump, an edit, a loop, a new rate) starts again from the
// packet that holds it, a few packets earlier for decoders that carry state. Each sound
// description of the media has its own decoder, and each sample plays through that of the
// description it names.
//
// What cannot be read or decoded (an unknown format, a damaged or huge sample, a description with
// no channels or no rate) is silence for its span; the output goes on in step.
#pragma once

#include "platform/engine/model/movie_model.h"
#include "platform/engine/sound/sound_format.h"

namespace engine {

// Adds `frameCount` output frames of the media's sound, times `gain`, into `mix` (interleaved, in
// `format`): from `mediaTime` on (media scale), advancing `mediaUnitsPerFrame` each output frame,
// so that the pitch follows a rate other than 1. Throws std::bad_alloc.
void MixMediaSound(const MediaRecord& media, double mediaTime, double mediaUnitsPerFrame,
                   int frameCount, const SoundFormat& format, float gain, float* mix);

}  // namespace engine
