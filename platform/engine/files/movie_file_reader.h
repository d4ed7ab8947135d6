// Reading a QuickTime movie file into the engine's model.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/model/movie_model.h"

namespace engine {

struct MovieFileReadOptions {
    bool startsActive = true;  // newMovieActive
    // False for newMovieDontResolveDataRefs: references to other files are left unresolved.
    bool resolveDataReferences = true;
};

// Reads the first movie (moov) of the file at `path` (UTF-8) with its tracks, media, sample
// tables, user data, the atoms it does not interpret and the file's major brand, and opens the
// files its samples live in (the movie file itself for self-references). The movie's current time
// is the one the file saved; it is not yet in the live set. On failure `movie` is left as it was:
// fnfErr / permErr / ioErr for a file that cannot be read, noMovieFound when it holds no moov,
// invalidMovie, badPublicMovieAtom, invalidSampleTable (...) for a damaged one. Never throws.
[[nodiscard]] OSErr ReadMovieFile(const std::string& path, const MovieFileReadOptions& options,
                                  std::unique_ptr<MovieRecord>* movie);

}  // namespace engine
