// Movie Toolbox routines the engine provides beyond those the plugin calls: the creation and
// inspection routines that the host and the tests use.
#pragma once

#include "quicktime/quicktime.h"

extern "C" {

Movie NewMovie(int32_t flags);
void SetMovieTimeScale(Movie movie, TimeScale timeScale);
OSErr GetMoviesStickyError(void);
void ClearMoviesStickyError(void);

}  // extern "C"
