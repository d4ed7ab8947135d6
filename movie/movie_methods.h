// The functions behind the movie extension's declarations, by family. Each takes the host movie
// object first, then the declared parameters in order (byref ones as addresses); setters take the
// object and the new value.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace zyx {

// ---- Time, duration, selection and active segment (time_selection.cpp)
void SetActiveSegmentFramesZYX(HostObject movie, int32_t startFrame, int32_t durationFrame);
void GetActiveSegmentFramesZYX(HostObject movie, int32_t* startFrame, int32_t* durationFrame);
void SetActiveSegmentZYX(HostObject movie, double startFrame, double durationFrame);
void GetActiveSegmentZYX(HostObject movie, double* startFrame, double* durationFrame);
int32_t TimeZYX(HostObject movie);
void SetTimeZYX(HostObject movie, int32_t value);
int32_t PosterTimeZYX(HostObject movie);
void SetPosterTimeZYX(HostObject movie, int32_t value);
double DurationZYX(HostObject movie);
double DurationFramesZYX(HostObject movie);
int32_t TimeScaleZYX(HostObject movie);
double SelectionLengthZYX(HostObject movie);
void SetSelectionLengthZYX(HostObject movie, double value);
double SelectionStartZYX(HostObject movie);
void SetSelectionStartZYX(HostObject movie, double value);
int32_t SelectionLengthFramesZYX(HostObject movie);
void SetSelectionLengthFramesZYX(HostObject movie, int32_t value);
int32_t SelectionStartFramesZYX(HostObject movie);
void SetSelectionStartFramesZYX(HostObject movie, int32_t value);

// ---- Playback control and movie settings (playback_settings.cpp)
int32_t UpdateZYX(HostObject movie);
int32_t MovieWidthZYX(HostObject movie);
void SetMovieWidthZYX(HostObject movie, int32_t value);
int32_t MovieHeightZYX(HostObject movie);
void SetMovieHeightZYX(HostObject movie, int32_t value);
int32_t LoadStateZYX(HostObject movie);
int32_t VolumeZYX(HostObject movie);
void SetVolumeZYX(HostObject movie, int32_t value);
int32_t PreferredVolumeZYX(HostObject movie);
void SetPreferredVolumeZYX(HostObject movie, int32_t value);
int32_t RateZYX(HostObject movie);
void SetRateZYX(HostObject movie, int32_t value);
int32_t PreferredRateZYX(HostObject movie);
void SetPreferredRateZYX(HostObject movie, int32_t value);
void PlayZYX(HostObject movie);
int32_t AddMovieSelectionZYX(HostObject movie, HostObject sourceMovie);
int32_t DeleteMovieSelectionZYX(HostObject movie);
void StopZYX(HostObject movie);
void GoToBeginningZYX(HostObject movie);
void GoToEndZYX(HostObject movie);
HostBoolean IsMovieDoneZYX(HostObject movie);
void SetHighQualityZYX(HostObject movie, HostBoolean value);
void SetHintsSingleFieldZYX(HostObject movie, HostBoolean value);
void SetHintsDeinterlaceFieldsZYX(HostObject movie, HostBoolean value);
void SetAllowBlackliningZYX(HostObject movie, HostBoolean active);
void SetAllowInterlaceZYX(HostObject movie, HostBoolean active);
void SetPlayingEveryFrameZYX(HostObject movie, HostBoolean active);
int32_t LoadIntoRamFramesZYX(HostObject movie, double frameStart, double frameDuration,
                             int32_t flags);
int32_t LoadIntoRamZYX(HostObject movie, double start, double duration, int32_t flags);
HostBoolean ActiveZYX(HostObject movie);
void SetActiveZYX(HostObject movie, HostBoolean value);
HostBoolean HasMovieChangedZYX(HostObject movie);
void ClearMovieChangedZYX(HostObject movie);
int32_t GWorldHandleZYX(HostObject movie);
void SetGWorldHandleZYX(HostObject movie, int32_t value);

// ---- Track, media and user-data queries (track_queries.cpp)
HostBoolean IsMediaTypeInMovieZYX(HostObject movie, HostString mediaType);
HostBoolean MovieHasTimeCodeTrackZYX(HostObject movie);
HostBoolean MovieHasSoundTrackZYX(HostObject movie);
HostBoolean IsQTVRmovieZYX(HostObject movie);
HostBoolean IsStreamedMovieZYX(HostObject movie);
HostBoolean IsAutoPlayMovieZYX(HostObject movie);
int32_t LoopingZYX(HostObject movie);
void SetLoopingZYX(HostObject movie, int32_t value);

// ---- Next interesting video time (interesting_time.cpp)
HostBoolean NextInterestingVideoTimeWithFlagsZYX(HostObject movie, int32_t flags, int32_t* time,
                                                 int32_t* duration);
HostBoolean NextInterestingVideoTimeWithFlagsAndRateZYX(HostObject movie, int32_t flags,
                                                        int32_t* time, int32_t* duration,
                                                        double rate);
HostBoolean NextInterestingVideoTimeZYX(HostObject movie, int32_t* time, int32_t* duration);
HostBoolean NextInterestingVideoTimeWithRateZYX(HostObject movie, int32_t* time, int32_t* duration,
                                                double rate);

// ---- Movie pictures (pictures.cpp)
HostObject PosterPictureZYX(HostObject movie);
HostObject MoviePictureZYX(HostObject movie, double position);
HostObject MoviePictureFramesZYX(HostObject movie, double framePosition);

// ---- Drawing into a graphics world (drawing.cpp)
// Behind all four declarations that take a host graphics object, with or without a rectangle.
int32_t DrawIntoGraphicsZYX(HostObject movie, HostObject graphics);
int32_t DrawMovieGWorldZYX(HostObject movie, int32_t gworldHandle);
int32_t DrawMovieGWorldIntoRectZYX(HostObject movie, int32_t gworldHandle, int32_t left,
                                   int32_t top, int32_t width, int32_t height);
int32_t ShowMovieGWorldZYX(HostObject movie, int32_t gworldHandle);
int32_t ShowMovieGWorldIntoRectZYX(HostObject movie, int32_t gworldHandle, int32_t left,
                                   int32_t top, int32_t width, int32_t height);

// ---- Saving and flattening (saving.cpp)
int32_t SaveZYX(HostObject movie, HostObject file, HostBoolean flatten,
                HostBoolean flattenActiveTracksOnly);
int32_t FlattenMovieZYX(HostObject movie, HostObject file, HostString creatorCode,
                        HostBoolean replaceFile, HostString resourceName);

// ---- Full-screen playback (full_screen.cpp)
int32_t BeginFullScreenZYX(HostObject movie, int32_t flags, HostBoolean play, int32_t screenIndex);
int32_t EndFullScreenZYX(HostObject movie, int32_t flags);

}  // namespace zyx
