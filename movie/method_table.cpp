#include "movie/method_table.h"

#include "movie/movie_methods.h"

namespace zyx {
namespace {

template <typename Function>
void* Address(Function function) {
    return reinterpret_cast<void*>(function);
}

#define METHOD(function, declaration) \
    { Address(function), nullptr, declaration, 0, nullptr, 0 }
#define PROPERTY(getter, setter, declaration) \
    { Address(getter), Address(setter), declaration, 0, nullptr, 0 }

REALmethodDefinition kMethodTable[] = {
    METHOD(BeginFullScreenZYX,
           "BeginFullScreenZYX(Flags as integer = 2, Play as boolean = true, "
           "ScreenIndex as integer = -1) as integer"),
    METHOD(EndFullScreenZYX, "EndFullScreenZYX(Flags as integer = 0) as integer"),
    METHOD(SetActiveSegmentFramesZYX,
           "SetActiveSegmentFramesZYX(StartFrame as integer, DurationFrame as integer)"),
    METHOD(GetActiveSegmentFramesZYX,
           "GetActiveSegmentFramesZYX(byref StartFrame as integer, byref DurationFrame as "
           "integer)"),
    METHOD(SetActiveSegmentZYX,
           "SetActiveSegmentZYX(StartFrame as double, DurationFrame as double)"),
    METHOD(GetActiveSegmentZYX,
           "GetActiveSegmentZYX(byref StartFrame as double, byref DurationFrame as double)"),
    METHOD(IsMediaTypeInMovieZYX, "IsMediaTypeInMovieZYX(mediatype as string) as boolean"),
    METHOD(MovieHasTimeCodeTrackZYX, "MovieHasTimeCodeTrackZYX as boolean"),
    METHOD(MovieHasSoundTrackZYX, "MovieHasSoundTrackZYX as boolean"),
    METHOD(IsQTVRmovieZYX, "IsQTVRmovieZYX as boolean"),
    METHOD(IsStreamedMovieZYX, "IsStreamedMovieZYX as boolean"),
    METHOD(IsAutoPlayMovieZYX, "IsAutoPlayMovieZYX as boolean"),
    PROPERTY(LoopingZYX, SetLoopingZYX, "LoopingZYX as integer"),
    METHOD(UpdateZYX, "UpdateZYX as integer"),
    PROPERTY(MovieWidthZYX, SetMovieWidthZYX, "MovieWidthZYX as integer"),
    PROPERTY(MovieHeightZYX, SetMovieHeightZYX, "MovieHeightZYX as integer"),
    METHOD(LoadStateZYX, "LoadStateZYX as integer"),
    METHOD(SaveZYX,
           "SaveZYX(file as folderitem, Flatten as boolean, FlattenActiveTracksOnly as boolean) "
           "as integer"),
    METHOD(FlattenMovieZYX,
           "FlattenMovieZYX(file as folderitem, creatorcode as string, ReplaceFile as boolean, "
           "ResourceName as string) as integer"),
    PROPERTY(TimeZYX, SetTimeZYX, "TimeZYX as integer"),
    PROPERTY(PosterTimeZYX, SetPosterTimeZYX, "PosterTimeZYX as integer"),
    METHOD(NextInterestingVideoTimeWithFlagsZYX,
           "NextInterestingVideoTimeWithFlagsZYX(flags as integer, byref time as integer, "
           "byref duration as integer) as boolean"),
    METHOD(NextInterestingVideoTimeWithFlagsAndRateZYX,
           "NextInterestingVideoTimeWithFlagsZYX(flags as integer, byref time as integer, "
           "byref duration as integer, rate as double) as boolean"),
    METHOD(NextInterestingVideoTimeZYX,
           "NextInterestingVideoTimeZYX(byref time as integer, byref duration as integer) as "
           "boolean"),
    METHOD(NextInterestingVideoTimeWithRateZYX,
           "NextInterestingVideoTimeZYX(byref time as integer, byref duration as integer, "
           "rate as double) as boolean"),
    PROPERTY(VolumeZYX, SetVolumeZYX, "VolumeZYX as integer"),
    PROPERTY(PreferredVolumeZYX, SetPreferredVolumeZYX, "PreferredVolumeZYX as integer"),
    PROPERTY(RateZYX, SetRateZYX, "RateZYX as integer"),
    PROPERTY(PreferredRateZYX, SetPreferredRateZYX, "PreferredRateZYX as integer"),
    METHOD(DrawIntoGraphicsZYX, "DrawMovieZYX(g as graphics) as integer"),
    METHOD(DrawIntoGraphicsZYX,
           "DrawMovieIntoRectZYX(g as graphics, left as integer, top as integer, width as "
           "integer, height as integer) as integer"),
    METHOD(DrawMovieGWorldZYX, "DrawMovieGWorldZYX(GWorldHandle as integer) as integer"),
    METHOD(DrawMovieGWorldIntoRectZYX,
           "DrawMovieGWorldIntoRectZYX(GWorldHandle as integer, left as integer, top as "
           "integer, width as integer, height as integer) as integer"),
    METHOD(DurationZYX, "DurationZYX as double"),
    METHOD(PosterPictureZYX, "PosterPictureZYX as picture"),
    METHOD(MoviePictureZYX, "MoviePictureZYX(position as double) as picture"),
    METHOD(MoviePictureFramesZYX, "MoviePictureFramesZYX(frameposition as double) as picture"),
    METHOD(DurationFramesZYX, "DurationFramesZYX as double"),
    METHOD(TimeScaleZYX, "TimeScaleZYX as integer"),
    METHOD(PlayZYX, "PlayZYX"),
    METHOD(AddMovieSelectionZYX, "AddMovieSelectionZYX(sourcemovie as movie) as integer"),
    METHOD(DeleteMovieSelectionZYX, "DeleteMovieSelectionZYX as integer"),
    METHOD(StopZYX, "StopZYX"),
    METHOD(GoToBeginningZYX, "GoToBeginningZYX"),
    METHOD(GoToEndZYX, "GoToEndZYX"),
    METHOD(IsMovieDoneZYX, "IsMovieDoneZYX as boolean"),
    METHOD(DrawIntoGraphicsZYX, "ShowMovieZYX(g as graphics) as integer"),
    METHOD(DrawIntoGraphicsZYX,
           "ShowMovieIntoRectZYX(g as graphics, left as integer, top as integer, width as "
           "integer, height as integer) as integer"),
    METHOD(ShowMovieGWorldZYX, "ShowMovieGWorldZYX(GWorldHandle as integer) as integer"),
    METHOD(ShowMovieGWorldIntoRectZYX,
           "ShowMovieGWorldIntoRectZYX(GWorldHandle as integer, left as integer, top as "
           "integer, width as integer, height as integer) as integer"),
    METHOD(SetHighQualityZYX, "SetHighQualityZYX(value as boolean)"),
    METHOD(SetHintsSingleFieldZYX, "SetHintsSingleFieldZYX(value as boolean)"),
    METHOD(SetHintsDeinterlaceFieldsZYX, "SetHintsDeinterlaceFieldsZYX(value as boolean)"),
    METHOD(SetAllowBlackliningZYX, "SetAllowBlackliningZYX(active as boolean)"),
    METHOD(SetAllowInterlaceZYX, "SetAllowInterlaceZYX(active as boolean)"),
    METHOD(SetPlayingEveryFrameZYX, "SetPlayingEveryFrameZYX(active as boolean)"),
    METHOD(LoadIntoRamFramesZYX,
           "LoadIntoRamFramesZYX(FrameStart as double, FrameDuration as double, flags as "
           "integer) as integer"),
    METHOD(LoadIntoRamZYX,
           "LoadIntoRamZYX(Start as double, Duration as double, flags as integer) as integer"),
    PROPERTY(ActiveZYX, SetActiveZYX, "ActiveZYX as boolean"),
    METHOD(HasMovieChangedZYX, "HasMovieChangedZYX as boolean"),
    METHOD(ClearMovieChangedZYX, "ClearMovieChangedZYX"),
    PROPERTY(SelectionLengthZYX, SetSelectionLengthZYX, "SelectionLengthZYX as double"),
    PROPERTY(SelectionStartZYX, SetSelectionStartZYX, "SelectionStartZYX as double"),
    PROPERTY(SelectionLengthFramesZYX, SetSelectionLengthFramesZYX,
             "SelectionLengthFramesZYX as integer"),
    PROPERTY(SelectionStartFramesZYX, SetSelectionStartFramesZYX,
             "SelectionStartFramesZYX as integer"),
    PROPERTY(GWorldHandleZYX, SetGWorldHandleZYX, "GWorldHandleZYX as integer"),
};
static_assert(sizeof(kMethodTable) / sizeof(kMethodTable[0]) == kMovieMethodCount,
              "the movie extension has 66 declarations");

#undef METHOD
#undef PROPERTY

// An extension of the host's own class: no superclass, no instance data, only the methods.
REALclassDefinition MakeMovieExtension() {
    REALclassDefinition definition{};
    definition.name = "movie";
    definition.methods = kMethodTable;
    definition.methodCount = kMovieMethodCount;
    return definition;
}

REALclassDefinition gMovieExtension = MakeMovieExtension();

}  // namespace

REALclassDefinition* MovieExtensionDefinition() {
    return &gMovieExtension;
}

}  // namespace zyx
