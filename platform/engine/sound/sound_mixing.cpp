#include "platform/engine/sound/sound_mixing.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/model/time_base.h"

#include "platform/engine/sound/sound_decoding.h"

namespace engine {

#if !ZYX_WITH_LIBAV
// Builds without FFmpeg's libraries decode no sound: every track plays silence.
void MixMediaSound(const MediaRecord&, double, double, int, const SoundFormat&, float, float*) {}
#endif

namespace {

constexpr double kFullVolume = 256;  // 8.8
constexpr double kFixedOne = 65536;
constexpr double kMicrosecondsPerSecond = 1e6;

// Frames from a time until a boundary, at least one.
int FramesUntil(double time, double boundary, double unitsPerFrame, int most) {
    const double frames = std::ceil((boundary - time) / unitsPerFrame - 1e-9);
    if (!(frames >= 1)) {
        return 1;
    }
    return frames >= most ? most : static_cast<int>(frames);
}

bool IsAudible(const TrackRecord& track) {
    return (track.flags & kTrackEnabled) != 0 && track.volume > 0 && track.media != nullptr &&
           track.media->handlerType == SoundMediaType;
}

// `frameCount` frames of the track from movie time `time` on.
void MixTrack(const TrackRecord& track, const MovieRecord& movie, double time, double unitsPerFrame,
              int frameCount, const SoundFormat& format, float gain, float* mix) {
    const MediaRecord& media = *track.media;
    const float trackGain = static_cast<float>(gain * (track.volume / kFullVolume));
    int done = 0;
    double editStart = 0;
    for (const EditListEntry& edit : track.edits) {
        const double editEnd = editStart + static_cast<double>(edit.trackDuration);
        while (done < frameCount) {
            const double at = time + done * unitsPerFrame;
            if (at >= editEnd) {
                break;
            }
            const int frames = FramesUntil(at, editEnd, unitsPerFrame, frameCount - done);
            if (edit.mediaTime >= 0 && at >= editStart && edit.mediaRate > 0) {
                const double mediaPerMovie = static_cast<double>(media.timeScale) /
                                             movie.timeScale * (edit.mediaRate / kFixedOne);
                MixMediaSound(
                    media, static_cast<double>(edit.mediaTime) + (at - editStart) * mediaPerMovie,
                    unitsPerFrame * mediaPerMovie, frames, format, trackGain,
                    mix + static_cast<std::ptrdiff_t>(done) * format.channels);
            }
            done += frames;
        }
        editStart = editEnd;
        if (done >= frameCount) {
            return;
        }
    }
}

void MixMovie(const MovieRecord& movie, const OutputSpan& span, float* mix) {
    const TimeLine line = movie.timeBase.Line();
    if (!movie.active || line.rate <= 0 || movie.volume <= 0 || movie.timeScale <= 0) {
        return;
    }
    const bool anyAudible = std::any_of(movie.tracks.begin(), movie.tracks.end(),
                                        [](const auto& track) { return IsAudible(*track); });
    if (!anyAudible) {
        return;
    }
    const float gain = static_cast<float>(movie.volume / kFullVolume);
    const TimeBounds bounds = MoviePlaybackBounds(movie);
    const LoopMode loop = MovieLoopMode(movie);
    const double rate = line.rate / kFixedOne;
    const double unitsPerFrame = rate * movie.timeScale / span.format.rate;
    const double length = static_cast<double>(bounds.end - bounds.start);
    const double firstClock = static_cast<double>(span.originMicroseconds - line.anchorClock) +
                              span.firstFrame * kMicrosecondsPerSecond / span.format.rate;
    const double firstTime = static_cast<double>(line.anchorTime) +
                             firstClock * rate * movie.timeScale / kMicrosecondsPerSecond;
    int done = 0;
    while (done < span.frameCount) {
        const int left = span.frameCount - done;
        const double runOn = firstTime + done * unitsPerFrame;
        double time = runOn;
        double boundary = static_cast<double>(bounds.end);
        bool audible = true;
        if (runOn < line.anchorTime) {
            // Before the time base started from its anchor.
            boundary = static_cast<double>(line.anchorTime);
            audible = false;
        } else if (loop == LoopMode::none || length <= 0) {
            if (runOn >= bounds.end) {
                return;
            }
        } else {
            const double period = loop == LoopMode::palindrome ? 2 * length : length;
            const double phase = std::fmod(runOn - bounds.start, period);
            time = bounds.start + phase;
            if (phase >= length) {
                audible = false;  // a palindrome on its way back
                boundary = bounds.start + period;
            }
        }
        const int frames = FramesUntil(time, boundary, unitsPerFrame, left);
        if (audible) {
            for (const auto& track : movie.tracks) {
                if (IsAudible(*track)) {
                    MixTrack(*track, movie, time, unitsPerFrame, frames, span.format, gain,
                             mix + static_cast<std::ptrdiff_t>(done) * span.format.channels);
                }
            }
        }
        done += frames;
    }
}

}  // namespace

void MixMovieSound(const std::vector<MovieRecord*>& movies, const OutputSpan& span, float* mix) {
    const std::size_t count = static_cast<std::size_t>(span.frameCount) * span.format.channels;
    std::fill(mix, mix + count, 0.0f);
    for (const MovieRecord* movie : movies) {
        MixMovie(*movie, span, mix);
    }
    for (std::size_t index = 0; index < count; ++index) {
        const float value = mix[index];
        mix[index] = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    }
}

}  // namespace engine
