// Movie Toolbox routines the engine provides beyond those the plugin calls: the creation and
// inspection routines that the host and the tests use.
#pragma once

#include "quicktime/quicktime.h"

extern "C" {

// Result codes beyond the few that quicktime/quicktime.h names.
enum : OSErr {
    unimpErr = -4,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    dupFNErr = -48,
    opWrErr = -49,
    permErr = -54,
    wrPermErr = -61,
    memFullErr = -108,
    dirNFErr = -120,
    userCanceledErr = -128,
    cDepthErr = -157,
    resNotFound = -192,
    couldNotResolveDataRef = -2000,
    badImageDescription = -2001,
    badPublicMovieAtom = -2002,
    cantFindHandler = -2003,
    cantOpenHandler = -2004,
    noMediaHandler = -2006,
    noDataHandler = -2007,
    invalidMedia = -2008,
    invalidTrack = -2009,
    invalidMovie = -2010,
    invalidSampleTable = -2011,
    invalidDataRef = -2012,
    invalidDuration = -2014,
    invalidTime = -2015,
    badEditList = -2017,
    mediaTypesDontMatch = -2018,
    progressProcAborted = -2019,
    cantCreateSingleForkFile = -2022,
    userDataItemNotFound = -2026,
    badTrackIndex = -2028,
    trackIDNotFound = -2029,
    trackNotInMovie = -2030,
    timeNotInTrack = -2031,
    timeNotInMedia = -2032,
    badEditIndex = -2033,
    invalidRect = -2036,
    invalidSampleNum = -2037,
    invalidSampleDescIndex = -2039,
    noMovieFound = -2048,
    featureUnsupported = -2053,
    noVideoTrackInMovieErr = -2054,
    qtParamErr = -2202,
};

// NativePathNameToFSSpec flags
enum : uint32_t {
    kErrorIfFileNotFound = 0x80000000u,
};

// The Movie Toolbox's time scale for a movie made without one.
enum : TimeScale {
    kDefaultMovieTimeScale = 600,
};

Movie NewMovie(int32_t flags);
void SetMovieTimeScale(Movie movie, TimeScale timeScale);
OSErr GetMoviesStickyError(void);
void ClearMoviesStickyError(void);

// NativePathNameToFSSpec for a path that is UTF-8 text, as the host's folder items give it; every
// name on the file system can be reached this way.
OSErr UTF8PathNameToFSSpec(const char* path, FSSpec* outFile, int32_t flags);

}  // extern "C"
