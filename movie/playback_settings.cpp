// Playback control and movie settings: play and stop, rate, volume, activity, box, graphics
// world, playback hints, loading into memory, load state, update and change tracking.
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {

// Not built yet: past the frame each method gives its group's no-movie result.

int32_t UpdateZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

int32_t MovieWidthZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetMovieWidthZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t MovieHeightZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetMovieHeightZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t LoadStateZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

int32_t VolumeZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetVolumeZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t PreferredVolumeZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetPreferredVolumeZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t RateZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

void SetRateZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

int32_t PreferredRateZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

void SetPreferredRateZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

void PlayZYX(HostObject object) {
    FrameOnly(object);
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
    return -1;
}

int32_t DeleteMovieSelectionZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

void StopZYX(HostObject object) {
    FrameOnly(object);
}

void GoToBeginningZYX(HostObject object) {
    FrameOnly(object);
}

void GoToEndZYX(HostObject object) {
    FrameOnly(object);
}

HostBoolean IsMovieDoneZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

void SetHighQualityZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

void SetHintsSingleFieldZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

void SetHintsDeinterlaceFieldsZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

void SetAllowBlackliningZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

void SetAllowInterlaceZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

void SetPlayingEveryFrameZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

int32_t LoadIntoRamFramesZYX(HostObject object, double, double, int32_t) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

int32_t LoadIntoRamZYX(HostObject object, double, double, int32_t) {
    return FrameOnly<int32_t>(object, EarlyGroup::ErrorCodes);
}

HostBoolean ActiveZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

void SetActiveZYX(HostObject object, HostBoolean) {
    FrameOnly(object);
}

HostBoolean HasMovieChangedZYX(HostObject object) {
    return FrameOnly<HostBoolean>(object, EarlyGroup::Booleans);
}

void ClearMovieChangedZYX(HostObject object) {
    FrameOnly(object);
}

int32_t GWorldHandleZYX(HostObject object) {
    return FrameOnly<int32_t>(object, EarlyGroup::PlainIntegers);
}

void SetGWorldHandleZYX(HostObject object, int32_t) {
    FrameOnly(object);
}

}  // namespace zyx
