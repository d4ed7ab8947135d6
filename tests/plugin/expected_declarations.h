// The movie extension's 66 declarations as the host must receive them, in registration order,
// with whether each is an assignable computed property.
#pragma once

#include <cstddef>

namespace zyx_test {

struct ExpectedDeclaration {
    const char* text;
    bool assignable;
};

// clang-format off
inline constexpr ExpectedDeclaration kExpectedDeclarations[] = {
    {"BeginFullScreenZYX(Flags as integer = 2, Play as boolean = true, ScreenIndex as integer = -1) as integer", false},
    {"EndFullScreenZYX(Flags as integer = 0) as integer", false},
    {"SetActiveSegmentFramesZYX(StartFrame as integer, DurationFrame as integer)", false},
    {"GetActiveSegmentFramesZYX(byref StartFrame as integer, byref DurationFrame as integer)", false},
    {"SetActiveSegmentZYX(StartFrame as double, DurationFrame as double)", false},
    {"GetActiveSegmentZYX(byref StartFrame as double, byref DurationFrame as double)", false},
    {"IsMediaTypeInMovieZYX(mediatype as string) as boolean", false},
    {"MovieHasTimeCodeTrackZYX as boolean", false},
    {"MovieHasSoundTrackZYX as boolean", false},
    {"IsQTVRmovieZYX as boolean", false},
    {"IsStreamedMovieZYX as boolean", false},
    {"IsAutoPlayMovieZYX as boolean", false},
    {"LoopingZYX as integer", true},
    {"UpdateZYX as integer", false},
    {"MovieWidthZYX as integer", true},
    {"MovieHeightZYX as integer", true},
    {"LoadStateZYX as integer", false},
    {"SaveZYX(file as folderitem, Flatten as boolean, FlattenActiveTracksOnly as boolean) as integer", false},
    {"FlattenMovieZYX(file as folderitem, creatorcode as string, ReplaceFile as boolean, ResourceName as string) as integer", false},
    {"TimeZYX as integer", true},
    {"PosterTimeZYX as integer", true},
    {"NextInterestingVideoTimeWithFlagsZYX(flags as integer, byref time as integer, byref duration as integer) as boolean", false},
    {"NextInterestingVideoTimeWithFlagsZYX(flags as integer, byref time as integer, byref duration as integer, rate as double) as boolean", false},
    {"NextInterestingVideoTimeZYX(byref time as integer, byref duration as integer) as boolean", false},
    {"NextInterestingVideoTimeZYX(byref time as integer, byref duration as integer, rate as double) as boolean", false},
    {"VolumeZYX as integer", true},
    {"PreferredVolumeZYX as integer", true},
    {"RateZYX as integer", true},
    {"PreferredRateZYX as integer", true},
    {"DrawMovieZYX(g as graphics) as integer", false},
    {"DrawMovieIntoRectZYX(g as graphics, left as integer, top as integer, width as integer, height as integer) as integer", false},
    {"DrawMovieGWorldZYX(GWorldHandle as integer) as integer", false},
    {"DrawMovieGWorldIntoRectZYX(GWorldHandle as integer, left as integer, top as integer, width as integer, height as integer) as integer", false},
    {"DurationZYX as double", false},
    {"PosterPictureZYX as picture", false},
    {"MoviePictureZYX(position as double) as picture", false},
    {"MoviePictureFramesZYX(frameposition as double) as picture", false},
    {"DurationFramesZYX as double", false},
    {"TimeScaleZYX as integer", false},
    {"PlayZYX", false},
    {"AddMovieSelectionZYX(sourcemovie as movie) as integer", false},
    {"DeleteMovieSelectionZYX as integer", false},
    {"StopZYX", false},
    {"GoToBeginningZYX", false},
    {"GoToEndZYX", false},
    {"IsMovieDoneZYX as boolean", false},
    {"ShowMovieZYX(g as graphics) as integer", false},
    {"ShowMovieIntoRectZYX(g as graphics, left as integer, top as integer, width as integer, height as integer) as integer", false},
    {"ShowMovieGWorldZYX(GWorldHandle as integer) as integer", false},
    {"ShowMovieGWorldIntoRectZYX(GWorldHandle as integer, left as integer, top as integer, width as integer, height as integer) as integer", false},
    {"SetHighQualityZYX(value as boolean)", false},
    {"SetHintsSingleFieldZYX(value as boolean)", false},
    {"SetHintsDeinterlaceFieldsZYX(value as boolean)", false},
    {"SetAllowBlackliningZYX(active as boolean)", false},
    {"SetAllowInterlaceZYX(active as boolean)", false},
    {"SetPlayingEveryFrameZYX(active as boolean)", false},
    {"LoadIntoRamFramesZYX(FrameStart as double, FrameDuration as double, flags as integer) as integer", false},
    {"LoadIntoRamZYX(Start as double, Duration as double, flags as integer) as integer", false},
    {"ActiveZYX as boolean", true},
    {"HasMovieChangedZYX as boolean", false},
    {"ClearMovieChangedZYX", false},
    {"SelectionLengthZYX as double", true},
    {"SelectionStartZYX as double", true},
    {"SelectionLengthFramesZYX as integer", true},
    {"SelectionStartFramesZYX as integer", true},
    {"GWorldHandleZYX as integer", true},
};
// clang-format on
inline constexpr std::size_t kExpectedDeclarationCount =
    sizeof(kExpectedDeclarations) / sizeof(kExpectedDeclarations[0]);
static_assert(kExpectedDeclarationCount == 66, "the movie extension has 66 declarations");

}  // namespace zyx_test
