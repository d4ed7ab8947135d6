#include "platform/engine/sound/sound_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/clock.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/sound/sound_mixing.h"

namespace engine {
namespace {

// Frames mixed at a time by a capture.
constexpr int kCaptureBlockFrames = 4096;
constexpr double kMicrosecondsPerSecond = 1e6;

void PutLittle16(std::vector<uint8_t>* bytes, uint32_t value) {
    bytes->push_back(static_cast<uint8_t>(value));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}
void PutLittle32(std::vector<uint8_t>* bytes, uint32_t value) {
    PutLittle16(bytes, value & 0xFFFF);
    PutLittle16(bytes, value >> 16);
}

bool Plays(const MovieRecord& movie) {
    return movie.active && movie.volume > 0 && movie.timeBase.Rate() > 0 && movie.timeScale > 0;
}

// Whether a movie's time line now runs on from where it ran before: the same rate, and the same
// time (within a millisecond) at the clock reading the new line starts from.
bool RunsOn(const TimeLine& before, const TimeLine& now, TimeScale scale) {
    if (before.rate != now.rate) {
        return false;
    }
    const double elapsed = static_cast<double>(now.anchorClock - before.anchorClock);
    const double expected = static_cast<double>(before.anchorTime) +
                            elapsed * (before.rate / 65536.0) * scale / kMicrosecondsPerSecond;
    return std::fabs(expected - static_cast<double>(now.anchorTime)) <= scale / 1000.0 + 1;
}

}  // namespace

bool QueuedSoundWatch::QueueIsStale(const std::vector<MovieRecord*>& movies) {
    std::vector<Playing> playing;
    for (const MovieRecord* movie : movies) {
        if (Plays(*movie)) {
            playing.push_back({movie, movie->timeBase.Line()});
        }
    }
    bool changed = playing.size() != playing_.size();
    bool anyPlaysOn = false;
    for (const Playing& now : playing) {
        const auto before =
            std::find_if(playing_.begin(), playing_.end(),
                         [&now](const Playing& earlier) { return earlier.movie == now.movie; });
        if (before != playing_.end() && RunsOn(before->line, now.line, now.movie->timeScale)) {
            anyPlaysOn = true;
        } else {
            changed = true;
        }
    }
    playing_ = std::move(playing);
    return changed && !anyPlaysOn;
}

bool QueuedSoundIsStale(QueuedSoundWatch& watch) {
    std::lock_guard<std::recursive_mutex> lock(EngineLock());
    return watch.QueueIsStale(LiveMovies());
}

void WaitUntilNearlyDue(const SoundFormat& format, int64_t origin, int64_t frame, int64_t ahead) {
    const double reached = static_cast<double>(SystemClockMicroseconds() - origin) * format.rate /
                           kMicrosecondsPerSecond;
    const double early = static_cast<double>(frame - ahead) - reached;
    if (early > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<int64_t>(early * kMicrosecondsPerSecond / format.rate)));
    }
}

void MixDueSound(const SoundFormat& format, int64_t origin, int64_t firstFrame, int frameCount,
                 float* mix) {
    std::lock_guard<std::recursive_mutex> lock(EngineLock());
    MixMovieSound(LiveMovies(), {format, origin, firstFrame, frameCount}, mix);
}

void CaptureSoundOutput::CatchUp(int64_t now) {
    const int64_t due = static_cast<int64_t>(
        std::floor(static_cast<double>(now - origin_) * format_.rate / kMicrosecondsPerSecond));
    ReserveFor(due - framesMixed_);
    while (framesMixed_ < due) {
        const int frames =
            static_cast<int>(std::min<int64_t>(due - framesMixed_, kCaptureBlockFrames));
        buffer_.resize(static_cast<std::size_t>(frames) * format_.channels);
        MixMovieSound(LiveMovies(), {format_, origin_, framesMixed_, frames}, buffer_.data());
        const std::size_t at = samples_.size();
        samples_.resize(at + buffer_.size());
        std::transform(buffer_.begin(), buffer_.end(),
                       samples_.begin() + static_cast<std::ptrdiff_t>(at), &ToPcm16);
        framesMixed_ += frames;
    }
}

// Room for what is due at once, still growing by doubling: a long step of the clock copies the
// samples once, not at every doubling on the way.
void CaptureSoundOutput::ReserveFor(int64_t frames) {
    if (frames <= 0) {
        return;
    }
    const std::size_t needed = samples_.size() + static_cast<std::size_t>(frames) *
                                                     static_cast<std::size_t>(format_.channels);
    if (needed > samples_.capacity()) {
        samples_.reserve(std::max(needed, 2 * samples_.capacity()));
    }
}

bool WriteWaveFile(const std::string& path, const SoundFormat& format,
                   const std::vector<int16_t>& samples) {
    const uint64_t dataBytes = uint64_t{samples.size()} * 2;
    if (dataBytes > 0xFFFFFFFFu - 36) {
        return false;
    }
    std::vector<uint8_t> header;
    const auto fourCharacters = [&header](const char* text) {
        header.insert(header.end(), text, text + 4);
    };
    fourCharacters("RIFF");
    PutLittle32(&header, static_cast<uint32_t>(36 + dataBytes));
    fourCharacters("WAVE");
    fourCharacters("fmt ");
    PutLittle32(&header, 16);
    PutLittle16(&header, 1);  // PCM
    PutLittle16(&header, static_cast<uint32_t>(format.channels));
    PutLittle32(&header, static_cast<uint32_t>(format.rate));
    PutLittle32(&header, static_cast<uint32_t>(format.rate * format.channels * 2));
    PutLittle16(&header, static_cast<uint32_t>(format.channels * 2));
    PutLittle16(&header, 16);
    fourCharacters("data");
    PutLittle32(&header, static_cast<uint32_t>(dataBytes));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (const int16_t sample : samples) {
        const uint8_t bytes[2] = {
            static_cast<uint8_t>(sample & 0xFF),
            static_cast<uint8_t>((static_cast<uint16_t>(sample) >> 8) & 0xFF)};
        written = written && std::fwrite(bytes, 1, 2, file) == 2;
    }
    return std::fclose(file) == 0 && written;
}

}  // namespace engine
