// The project's own sample movie, written with the engine's Movie Toolbox routines: a video
// track of the test pattern ('raw ' 24-bit), a sound track of the tone ('twos' 16-bit mono), a
// time-code track the video refers to, the movie's name and copyright, and a poster time.
#pragma once

#include <string>

#include "quicktime/quicktime.h"

namespace sample_movie {

// A routine that failed, and how; thrown by the steps below.
struct ToolboxFailure {
    const char* routine;
    OSErr error;
};

// Writes the movie into a new self-contained file at `path` (UTF-8), replacing any file there.
// Throws ToolboxFailure.
void WriteSampleMovie(const std::string& path);

// Gives the video track a time-code reference to `timeCode` and that track's media a time-code
// information header, which the Movie Toolbox routines here cannot express; done on the engine's
// movie model, whose writer saves both. Throws ToolboxFailure.
void LinkTimeCodeTrack(Track video, Track timeCode);

}  // namespace sample_movie
