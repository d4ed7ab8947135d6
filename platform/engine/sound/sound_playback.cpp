#include "platform/engine/sound/sound_playback.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/clock.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/sound/sound_output.h"

namespace engine {
namespace {

struct SoundPlayback {
    std::unique_ptr<SoundOutput> output;
    CaptureSoundOutput* capture = nullptr;  // the output, when it is a capture
    std::string capturePath;
};

SoundPlayback& ThePlayback() {
    static SoundPlayback playback;
    return playback;
}

bool AnyMovieWithSoundPlays() {
    for (const MovieRecord* movie : LiveMovies()) {
        if (!movie->active || movie->timeBase.Rate() == 0) {
            continue;
        }
        for (const auto& track : movie->tracks) {
            if (track->media != nullptr && track->media->handlerType == SoundMediaType) {
                return true;
            }
        }
    }
    return false;
}

void OpenSystemOutput(SoundPlayback& playback) {
    std::string why;
    playback.output = OpenSystemSoundOutput(SoundFormat{}, &why);
    if (playback.output == nullptr) {
        if (std::getenv("ZYX_SOUND_DIAGNOSTICS") != nullptr) {
            std::fprintf(stderr, "qtengine: no sound device (%s); playing silently\n", why.c_str());
        }
        playback.output = std::make_unique<SilentSoundOutput>();
    }
}

void CatchUpTo(int64_t now) {
    if (CaptureSoundOutput* capture = ThePlayback().capture) {
        capture->CatchUp(now);
    }
}

void Replace(std::unique_ptr<SoundOutput> output, CaptureSoundOutput* capture) {
    SoundPlayback& playback = ThePlayback();
    SetTestClockListener(nullptr);
    playback.capture = nullptr;
    playback.output = std::move(output);
    playback.capture = capture;
    if (capture != nullptr) {
        SetTestClockListener(&CatchUpTo);
    }
}

}  // namespace

void ServiceSound() {
    SoundPlayback& playback = ThePlayback();
    if (playback.output == nullptr) {
        if (!AnyMovieWithSoundPlays()) {
            return;
        }
        OpenSystemOutput(playback);
    }
    playback.output->CatchUp(ClockNowMicroseconds());
}

}  // namespace engine

namespace engine_control {

void UseSoundCapture(const std::string& path, int rate, int channels) {
    const engine::SoundFormat format{rate > 0 ? rate : 48000, channels > 0 ? channels : 2};
    auto capture =
        std::make_unique<engine::CaptureSoundOutput>(format, engine::ClockNowMicroseconds());
    engine::CaptureSoundOutput* held = capture.get();
    engine::Replace(std::move(capture), held);
    engine::ThePlayback().capturePath = path;
}

void UseSilentSound() {
    engine::Replace(std::make_unique<engine::SilentSoundOutput>(), nullptr);
}

bool FinishSoundCapture() {
    engine::SoundPlayback& playback = engine::ThePlayback();
    if (playback.capture == nullptr) {
        return false;
    }
    playback.capture->CatchUp(engine::ClockNowMicroseconds());
    const bool written = playback.capturePath.empty() ||
                         engine::WriteWaveFile(playback.capturePath, playback.capture->Format(),
                                               playback.capture->Samples());
    engine::Replace(nullptr, nullptr);
    return written;
}

std::vector<int16_t> CapturedSound() {
    const engine::SoundPlayback& playback = engine::ThePlayback();
    if (playback.capture == nullptr) {
        return {};
    }
    playback.capture->CatchUp(engine::ClockNowMicroseconds());
    return playback.capture->Samples();
}

std::string SoundOutputName() {
    const engine::SoundPlayback& playback = engine::ThePlayback();
    return playback.output == nullptr ? "" : playback.output->Name();
}

void ForgetSoundOutput() {
    engine::Replace(nullptr, nullptr);
}

}  // namespace engine_control
