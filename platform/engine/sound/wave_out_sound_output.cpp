// The system's sound device on Windows, through waveOut (winmm). A thread of the output's own
// keeps a few buffers queued, refilling each as the device finishes it (never from a window
// procedure or a device callback); the engine's clock follows the device's sample position. What
// is queued is reset when it no longer plays as mixed (QueuedSoundWatch), so that a stop is heard
// within a buffer.
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/model/clock.h"
#include "platform/engine/sound/sound_output.h"

namespace engine {
namespace {

constexpr int kBufferCount = 4;
constexpr int kBuffersPerSecond = 50;  // 20 ms each
constexpr double kMicrosecondsPerSecond = 1e6;

class WaveOutSoundOutput;
std::atomic<WaveOutSoundOutput*> theDeviceOutput{nullptr};

class WaveOutSoundOutput final : public SoundOutput {
  public:
    WaveOutSoundOutput(HWAVEOUT device, HANDLE done, const SoundFormat& format)
        : device_(device), done_(done), format_(format), origin_(SystemClockMicroseconds()) {
        const int frames = format_.rate / kBuffersPerSecond;
        for (Buffer& buffer : buffers_) {
            buffer.samples.resize(static_cast<std::size_t>(frames) * format_.channels);
            buffer.mix.resize(buffer.samples.size());
            buffer.header.lpData = reinterpret_cast<LPSTR>(buffer.samples.data());
            buffer.header.dwBufferLength = static_cast<DWORD>(buffer.samples.size() * 2);
            waveOutPrepareHeader(device_, &buffer.header, sizeof buffer.header);
            buffer.header.dwFlags |= WHDR_DONE;
        }
        theDeviceOutput.store(this);
        FollowClockSource(&DeviceClock);
        thread_ = std::thread([this] { Play(); });
    }
    ~WaveOutSoundOutput() override {
        stop_.store(true);
        SetEvent(done_);
        thread_.join();
        FollowClockSource(nullptr);
        theDeviceOutput.store(nullptr);
        waveOutReset(device_);
        for (Buffer& buffer : buffers_) {
            waveOutUnprepareHeader(device_, &buffer.header, sizeof buffer.header);
        }
        waveOutClose(device_);
        CloseHandle(done_);
    }
    WaveOutSoundOutput(const WaveOutSoundOutput&) = delete;
    WaveOutSoundOutput& operator=(const WaveOutSoundOutput&) = delete;

    [[nodiscard]] SoundFormat Format() const override { return format_; }
    [[nodiscard]] std::string Name() const override { return "waveOut"; }

  private:
    struct Buffer {
        WAVEHDR header{};
        std::vector<int16_t> samples;
        std::vector<float> mix;
    };

    static int64_t DeviceClock() {
        WaveOutSoundOutput* output = theDeviceOutput.load();
        return output != nullptr ? output->PlayedClock() : SystemClockMicroseconds();
    }

    int64_t PlayedClock() {
        std::lock_guard<std::mutex> lock(positionLock_);
        int64_t played = 0;
        if (PlayedFrames(&played)) {
            const int64_t reading =
                origin_ + static_cast<int64_t>(static_cast<double>(played) *
                                               kMicrosecondsPerSecond / format_.rate);
            lastReading_ = std::max(lastReading_, reading);
        }
        return lastReading_;
    }

    // The frames played since the output opened: the device's position, which a reset sets back
    // to 0, after those played before the last reset. Under positionLock_.
    bool PlayedFrames(int64_t* played) {
        MMTIME position{};
        position.wType = TIME_SAMPLES;
        if (waveOutGetPosition(device_, &position, sizeof position) != MMSYSERR_NOERROR ||
            position.wType != TIME_SAMPLES) {
            return false;
        }
        *played = playedBeforeReset_ + position.u.sample;
        return true;
    }

    // Drops what the device holds queued (every buffer comes back done), so that it plays next
    // what is mixed next; the frame it plays now is the one to mix from, and the clock runs on
    // from it without a jump.
    int64_t DropQueued(int64_t frame) {
        std::lock_guard<std::mutex> lock(positionLock_);
        int64_t played = frame;
        if (!PlayedFrames(&played)) {
            played = frame;
        }
        played = std::clamp<int64_t>(played, 0, frame);
        waveOutReset(device_);
        playedBeforeReset_ = played;
        return played;
    }

    void Play() {
        int64_t frame = 0;
        const int frames = format_.rate / kBuffersPerSecond;
        while (!stop_.load()) {
            if (QueuedSoundIsStale(watch_)) {
                frame = DropQueued(frame);
            }
            for (Buffer& buffer : buffers_) {
                if ((buffer.header.dwFlags & WHDR_DONE) == 0 || stop_.load()) {
                    continue;
                }
                WaitUntilNearlyDue(format_, origin_, frame, int64_t{kBufferCount} * frames);
                MixDueSound(format_, origin_, frame, frames, buffer.mix.data());
                std::transform(buffer.mix.begin(), buffer.mix.end(), buffer.samples.begin(),
                               &ToPcm16);
                buffer.header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
                std::lock_guard<std::mutex> lock(positionLock_);
                waveOutWrite(device_, &buffer.header, sizeof buffer.header);
                frame += frames;
            }
            WaitForSingleObject(done_, 100);
        }
    }

    HWAVEOUT device_;
    HANDLE done_;
    SoundFormat format_;
    int64_t origin_;
    Buffer buffers_[kBufferCount];
    std::atomic<bool> stop_{false};
    std::mutex positionLock_;
    int64_t playedBeforeReset_ = 0;
    int64_t lastReading_ = 0;
    QueuedSoundWatch watch_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSystemSoundOutput(const SoundFormat& format, std::string* why) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(format.rate);
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<WORD>(format.channels * 2);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (done == nullptr) {
        *why = "no event for the device";
        return nullptr;
    }
    HWAVEOUT device = nullptr;
    const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &wave,
                                        reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        CloseHandle(done);
        *why = "waveOutOpen failed with " + std::to_string(result);
        return nullptr;
    }
    return std::make_unique<WaveOutSoundOutput>(device, done, format);
}

}  // namespace engine
