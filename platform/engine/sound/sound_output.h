// Where the engine's mixed sound goes: one output at a time, of three kinds.
//
// - The system's device (ALSA on Linux, waveOut on Windows): a thread of the output's own mixes
//   each buffer under the engine's lock and queues it, and the engine's clock follows the
//   device's sample position, so that pictures and sound keep to one clock.
// - A capture: mixes, on the engine's thread, what has become due by the clock, and keeps it for a
//   WAV file. With the test clock it moves on exactly as the clock does.
// - Silence, where there is no device: playback goes on without a sound.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/sound/sound_format.h"

namespace engine {

// A mixed sample, already clipped to [-1, 1] (MixMovieSound), as 16-bit PCM, rounded half away
// from zero: without lround's call and branches, so that a loop of them runs in vectors.
[[nodiscard]] inline int16_t ToPcm16(float clipped) {
    const float scaled = clipped * 32767.0f;
    return static_cast<int16_t>(static_cast<int32_t>(scaled + std::copysign(0.5f, scaled)));
}

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    [[nodiscard]] virtual SoundFormat Format() const = 0;
    [[nodiscard]] virtual std::string Name() const = 0;
    // Mixes what is due by the clock reading `now`, for outputs that mix on the engine's thread.
    virtual void CatchUp(int64_t /*now*/) {}
};

// The system's sound device, its thread started; null when there is none (the reason is written
// to `why`).
[[nodiscard]] std::unique_ptr<SoundOutput> OpenSystemSoundOutput(const SoundFormat& format,
                                                                 std::string* why);

// The sound of output frames [firstFrame, firstFrame + frameCount), frame 0 playing at clock
// reading `origin`, mixed from the live movies under the engine's lock. For device threads.
void MixDueSound(const SoundFormat& format, int64_t origin, int64_t firstFrame, int frameCount,
                 float* mix);

// Whether the sound a device holds queued, mixed ahead, no longer plays as it was mixed: a movie
// that played then has stopped, gone or jumped, or one has started, and no movie plays on as
// before. A device drops its queue then and mixes again from the frame it plays now, so that a
// stop or a jump is heard within one buffer; with a movie playing on, the queue stays, since
// dropping it would break that movie's sound.
class QueuedSoundWatch {
  public:
    // True once after each such change. Under the engine's lock.
    [[nodiscard]] bool QueueIsStale(const std::vector<MovieRecord*>& movies);

  private:
    struct Playing {
        const MovieRecord* movie;
        TimeLine line;
    };
    std::vector<Playing> playing_;  // as at the last look
};

// The same, for device threads: under the engine's lock, of the live movies.
[[nodiscard]] bool QueuedSoundIsStale(QueuedSoundWatch& watch);

// For device threads, before writing output frame `frame` (frame 0 played at system clock reading
// `origin`): waits while it is more than `ahead` frames before the frame that real time has
// reached. A device that takes frames faster than it could play them (a null device, a driver
// with no card behind it) would otherwise be fed as fast as the thread mixes, and the clock that
// follows it would run ahead of real time; a real device blocks the thread well before this.
void WaitUntilNearlyDue(const SoundFormat& format, int64_t origin, int64_t frame, int64_t ahead);

// A capture of the output from clock reading `origin` on.
class CaptureSoundOutput final : public SoundOutput {
  public:
    CaptureSoundOutput(const SoundFormat& format, int64_t origin)
        : format_(format), origin_(origin) {}
    [[nodiscard]] SoundFormat Format() const override { return format_; }
    [[nodiscard]] std::string Name() const override { return "capture"; }
    void CatchUp(int64_t now) override;
    // What was captured, interleaved 16-bit samples.
    [[nodiscard]] const std::vector<int16_t>& Samples() const { return samples_; }

  private:
    void ReserveFor(int64_t frames);

    SoundFormat format_;
    int64_t origin_;
    int64_t framesMixed_ = 0;
    std::vector<int16_t> samples_;
    std::vector<float> buffer_;
};

class SilentSoundOutput final : public SoundOutput {
  public:
    [[nodiscard]] SoundFormat Format() const override { return {}; }
    [[nodiscard]] std::string Name() const override { return "silent"; }
};

// Writes 16-bit PCM samples as a WAV file; false when it cannot be written.
[[nodiscard]] bool WriteWaveFile(const std::string& path, const SoundFormat& format,
                                 const std::vector<int16_t>& samples);

}  // namespace engine
