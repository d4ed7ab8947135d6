// The movie resource of a save: the moov atom built from the movie and its save plan, each atom
// by its own small writer, with the atoms the reader kept unread put back where they were.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/files/save_plan.h"
#include "platform/engine/model/movie_model.h"

namespace engine {

// The moov atom, with the copied chunks' offsets counted from `movieDataStart`, the file offset
// of the movie data's first byte. Gives memFullErr for an atom that cannot be held in memory.
// Throws std::bad_alloc.
[[nodiscard]] OSErr BuildMovieAtom(const MovieRecord& movie, const SavePlan& plan,
                                   uint64_t movieDataStart, std::vector<uint8_t>* movieAtom);

}  // namespace engine
