// Writes a whole movie file: the file type, the movie resource and the movie data, in the order
// the save asks for, into a file that takes the old one's place only when it is complete.
#pragma once

#include "platform/engine/files/file_replacement.h"
#include "platform/engine/files/progress.h"
#include "platform/engine/files/save_plan.h"
#include "platform/engine/model/movie_model.h"

namespace engine {

// Writes `movie` into `file`, laid out for the file's target path. `progress`, when given, hears
// of the movie data as it is copied, and can stop the save (progressProcAborted). The first
// failing step's error comes back; the file is then incomplete and must not be committed.
// Throws std::bad_alloc.
[[nodiscard]] OSErr WriteMovieFile(const MovieRecord& movie, const SaveOptions& options,
                                   FileReplacement& file, ProgressReport* progress);

}  // namespace engine
