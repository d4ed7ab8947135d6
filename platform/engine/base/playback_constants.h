// QuickTime's names for the values of the play hints, the load-into-memory flags and the load
// states, for the engine and its tests.
#pragma once

#include <cstdint>

extern "C" {

// SetMoviePlayHints
enum : int32_t {
    hintsScrubMode = 1 << 0,
    hintsLoop = 1 << 1,
    hintsDontPurge = 1 << 2,
    hintsUseScreenBuffer = 1 << 5,
    hintsAllowInterlace = 1 << 6,
    hintsUseSoundInterp = 1 << 7,
    hintsHighQuality = 1 << 8,
    hintsPalindrome = 1 << 9,
    hintsInactive = 1 << 11,
    hintsOffscreen = 1 << 12,
    hintsDontDraw = 1 << 13,
    hintsAllowBlacklining = 1 << 14,
    hintsIgnoreBandwidthRestrictions = 1 << 17,
    hintsPlayingEveryFrame = 1 << 18,
    hintsAllowDynamicResize = 1 << 19,
    hintsSingleField = 1 << 20,
    hintsNoRenderingTimeOut = 1 << 21,
    hintsDeinterlaceFields = 1 << 26,
};

// LoadMovieIntoRam
enum : int32_t {
    keepInRam = 1 << 0,
    unkeepInRam = 1 << 1,
    flushFromRam = 1 << 2,
    loadForwardTrackEdits = 1 << 3,
    loadBackwardTrackEdits = 1 << 4,
};

// GetMovieLoadState; any negative value is an error.
enum : int32_t {
    kMovieLoadStateError = -1,
    kMovieLoadStateLoading = 1000,
    kMovieLoadStateLoaded = 2000,
    kMovieLoadStatePlayable = 10000,
    kMovieLoadStatePlaythroughOK = 20000,
    kMovieLoadStateComplete = 100000,
};

}  // extern "C"
