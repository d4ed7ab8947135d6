// The system's sound device on Linux, through ALSA's "default" device (which reaches PulseAudio
// or PipeWire where they run). A thread of the output's own mixes a period at a time and writes
// it; the engine's clock follows the frames the device has played. What is queued is dropped when
// it no longer plays as mixed (QueuedSoundWatch), so that a stop is heard within a period.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/model/clock.h"
#include "platform/engine/sound/sound_output.h"

namespace engine {
namespace {

constexpr unsigned kLatencyMicroseconds = 60000;
constexpr int kPeriodsPerSecond = 100;  // 10 ms a period
constexpr double kMicrosecondsPerSecond = 1e6;

// ALSA's messages would go to standard error; a missing device is not worth one.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaSoundOutput;
std::atomic<AlsaSoundOutput*> theDeviceOutput{nullptr};

class AlsaSoundOutput final : public SoundOutput {
  public:
    AlsaSoundOutput(snd_pcm_t* pcm, const SoundFormat& format)
        : pcm_(pcm), format_(format), origin_(SystemClockMicroseconds()) {
        theDeviceOutput.store(this);
        FollowClockSource(&DeviceClock);
        thread_ = std::thread([this] { Play(); });
    }
    ~AlsaSoundOutput() override {
        stop_.store(true);
        thread_.join();
        FollowClockSource(nullptr);
        theDeviceOutput.store(nullptr);
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    AlsaSoundOutput(const AlsaSoundOutput&) = delete;
    AlsaSoundOutput& operator=(const AlsaSoundOutput&) = delete;

    [[nodiscard]] SoundFormat Format() const override { return format_; }
    [[nodiscard]] std::string Name() const override { return "alsa"; }

  private:
    static int64_t DeviceClock() {
        AlsaSoundOutput* output = theDeviceOutput.load();
        return output != nullptr ? output->PlayedClock() : SystemClockMicroseconds();
    }

    // The clock reading of the frame the device plays now: the position it last reported, moved on
    // by the time since, never past what was written, never backward.
    int64_t PlayedClock() {
        std::lock_guard<std::mutex> lock(positionLock_);
        const double since = static_cast<double>(SystemClockMicroseconds() - reportedAt_);
        const double frames = std::min<double>(
            static_cast<double>(written_), played_ + since * format_.rate / kMicrosecondsPerSecond);
        const int64_t reading =
            origin_ + static_cast<int64_t>(frames * kMicrosecondsPerSecond / format_.rate);
        lastReading_ = std::max(lastReading_, reading);
        return lastReading_;
    }

    void Play() {
        const int period = format_.rate / kPeriodsPerSecond;
        std::vector<float> buffer(static_cast<std::size_t>(period) * format_.channels);
        int64_t frame = 0;
        while (!stop_.load()) {
            if (QueuedSoundIsStale(watch_)) {
                frame = DropQueued(frame);
            }
            WaitUntilNearlyDue(format_, origin_, frame, LatencyFrames());
            MixDueSound(format_, origin_, frame, period, buffer.data());
            snd_pcm_sframes_t wrote =
                snd_pcm_writei(pcm_, buffer.data(), static_cast<snd_pcm_uframes_t>(period));
            if (wrote < 0) {
                wrote = snd_pcm_recover(pcm_, static_cast<int>(wrote), 1);
                if (wrote < 0) {
                    break;  // the device has gone: the clock goes on from the system's
                }
                continue;
            }
            frame += period;
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm_, &delay) < 0) {
                delay = 0;
            }
            std::lock_guard<std::mutex> lock(positionLock_);
            written_ = frame;
            played_ = static_cast<double>(std::max<int64_t>(0, frame - delay));
            reportedAt_ = SystemClockMicroseconds();
        }
    }

    [[nodiscard]] int64_t LatencyFrames() const {
        return int64_t{kLatencyMicroseconds} * format_.rate / 1000000;
    }

    // Drops what the device holds queued, so that it plays next what is mixed next; the frame it
    // plays now is the one to mix from, and the clock runs on from it without a jump.
    int64_t DropQueued(int64_t frame) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0) {
            delay = 0;
        }
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        const int64_t playing = std::clamp<int64_t>(frame - delay, 0, frame);
        std::lock_guard<std::mutex> lock(positionLock_);
        written_ = playing;
        played_ = static_cast<double>(playing);
        reportedAt_ = SystemClockMicroseconds();
        return playing;
    }

    snd_pcm_t* pcm_;
    SoundFormat format_;
    QueuedSoundWatch watch_;
    int64_t origin_;
    std::atomic<bool> stop_{false};
    std::mutex positionLock_;
    int64_t written_ = 0;
    double played_ = 0;
    int64_t reportedAt_ = SystemClockMicroseconds();
    int64_t lastReading_ = 0;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSystemSoundOutput(const SoundFormat& format, std::string* why) {
    snd_lib_error_set_handler(&Quiet);
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (error >= 0) {
        error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                   static_cast<unsigned>(format.channels),
                                   static_cast<unsigned>(format.rate), 1, kLatencyMicroseconds);
        if (error < 0) {
            snd_pcm_close(pcm);
        }
    }
    if (error < 0) {
        *why = snd_strerror(error);
        return nullptr;
    }
    return std::make_unique<AlsaSoundOutput>(pcm, format);
}

}  // namespace engine
