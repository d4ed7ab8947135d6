// Playback control and movie settings: play and stop, rate, volume, activity, box, graphics
// world, playback hints, loading into memory, load state, update and change tracking.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

// QuickTime's play hints, one bit each.
constexpr int32_t kHintsHighQuality = 0x100;
constexpr int32_t kHintsSingleField = 0x100000;
constexpr int32_t kHintsDeinterlaceFields = 0x4000000;
constexpr int32_t kHintsAllowBlacklining = 0x4000;
constexpr int32_t kHintsAllowInterlace = 0x40;
constexpr int32_t kHintsPlayingEveryFrame = 0x40000;

// Sets or clears one hint; every other hint of the movie stays as it is.
void SetOneHint(HostObject object, HostBoolean on, int32_t hint) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMoviePlayHints(frame.Movie(), on ? hint : 0, hint);
    }
}

Rect ReadBox(Movie movie) {
    Rect box = {0, 0, 0, 0};
    GetMovieBox(movie, &box);
    return box;
}

// A coordinate plus an extent, kept to its low 16 bits as QuickDraw coordinates are.
int16_t Coordinate(int16_t origin, int32_t extent) {
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(extent)));
}

// An OSErr as the host integer, with its sign.
int32_t HostError(OSErr err) {
    return err;
}

}  // namespace

int32_t UpdateZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return HostError(UpdateMovie(frame.Movie()));
}

int32_t MovieWidthZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    const Rect box = ReadBox(frame.Movie());
    return int32_t{box.right} - int32_t{box.left};
}

void SetMovieWidthZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    Rect box = ReadBox(frame.Movie());
    box.right = Coordinate(box.left, value);
    SetMovieBox(frame.Movie(), &box);
}

int32_t MovieHeightZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    const Rect box = ReadBox(frame.Movie());
    return int32_t{box.bottom} - int32_t{box.top};
}

void SetMovieHeightZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    Rect box = ReadBox(frame.Movie());
    box.bottom = Coordinate(box.top, value);
    SetMovieBox(frame.Movie(), &box);
}

int32_t LoadStateZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return GetMovieLoadState(frame.Movie());
}

int32_t VolumeZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    return GetMovieVolume(frame.Movie());
}

// QuickTime takes the low 16 bits of the host integer.
void SetVolumeZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMovieVolume(frame.Movie(), static_cast<int16_t>(value));
    }
}

int32_t PreferredVolumeZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    return GetMoviePreferredVolume(frame.Movie());
}

void SetPreferredVolumeZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMoviePreferredVolume(frame.Movie(), static_cast<int16_t>(value));
    }
}

// Rates cross as the raw 16.16 pattern: 65536 is 1.0.
int32_t RateZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return GetMovieRate(frame.Movie());
}

void SetRateZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMovieRate(frame.Movie(), value);
    }
}

int32_t PreferredRateZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return GetMoviePreferredRate(frame.Movie());
}

void SetPreferredRateZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMoviePreferredRate(frame.Movie(), value);
    }
}

void PlayZYX(HostObject object) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        StartMovie(frame.Movie());
    }
}

// Both objects are tested before either movie is looked up, and both movies (the destination
// first) before either is tested.
int32_t AddMovieSelectionZYX(HostObject object, HostObject sourceObject) {
    if (AvailabilityGuardRaised()) {
        return 0;
    }
    if (object == nullptr || sourceObject == nullptr) {
        return -1;
    }
    const Movie movie = MovieFromObject(object);
    const Movie source = MovieFromObject(sourceObject);
    if (movie == nullptr || source == nullptr) {
        return -1;
    }
    AddMovieSelection(movie, source);
    return HostError(GetMoviesError());
}

// The selection is removed (ClearMovieSelection), not copied: the name asks for it.
int32_t DeleteMovieSelectionZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    ClearMovieSelection(frame.Movie());
    return HostError(GetMoviesError());
}

void StopZYX(HostObject object) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        StopMovie(frame.Movie());
    }
}

void GoToBeginningZYX(HostObject object) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        GoToBeginningOfMovie(frame.Movie());
    }
}

void GoToEndZYX(HostObject object) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        GoToEndOfMovie(frame.Movie());
    }
}

HostBoolean IsMovieDoneZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return IsMovieDone(frame.Movie());
}

void SetHighQualityZYX(HostObject object, HostBoolean value) {
    SetOneHint(object, value, kHintsHighQuality);
}

void SetHintsSingleFieldZYX(HostObject object, HostBoolean value) {
    SetOneHint(object, value, kHintsSingleField);
}

void SetHintsDeinterlaceFieldsZYX(HostObject object, HostBoolean value) {
    SetOneHint(object, value, kHintsDeinterlaceFields);
}

void SetAllowBlackliningZYX(HostObject object, HostBoolean active) {
    SetOneHint(object, active, kHintsAllowBlacklining);
}

void SetAllowInterlaceZYX(HostObject object, HostBoolean active) {
    SetOneHint(object, active, kHintsAllowInterlace);
}

void SetPlayingEveryFrameZYX(HostObject object, HostBoolean active) {
    SetOneHint(object, active, kHintsPlayingEveryFrame);
}

// The frame positions are movie time values already.
int32_t LoadIntoRamFramesZYX(HostObject object, double frameStart, double frameDuration,
                             int32_t flags) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    return HostError(LoadMovieIntoRam(frame.Movie(), TruncateToInt32(frameStart),
                                      TruncateToInt32(frameDuration), flags));
}

int32_t LoadIntoRamZYX(HostObject object, double start, double duration, int32_t flags) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::ErrorCodes);
    }
    const TimeScale scale = GetMovieTimeScale(frame.Movie());
    return HostError(LoadMovieIntoRam(frame.Movie(), TimeValueFromSeconds(start, scale),
                                      TimeValueFromSeconds(duration, scale), flags));
}

HostBoolean ActiveZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return GetMovieActive(frame.Movie());
}

// The host's boolean byte goes to QuickTime's Boolean as it is.
void SetActiveZYX(HostObject object, HostBoolean value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMovieActive(frame.Movie(), value);
    }
}

HostBoolean HasMovieChangedZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return HasMovieChanged(frame.Movie());
}

void ClearMovieChangedZYX(HostObject object) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        ClearMovieChanged(frame.Movie());
    }
}

// The graphics world travels as its port's address in a 32-bit integer.
int32_t GWorldHandleZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetMovieGWorld(frame.Movie(), &port, &device);
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(port));
}

void SetGWorldHandleZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (!frame.Stopped()) {
        SetMovieGWorld(
            frame.Movie(),
            reinterpret_cast<CGrafPtr>(static_cast<uintptr_t>(static_cast<uint32_t>(value))),
            nullptr);
    }
}

}  // namespace zyx
