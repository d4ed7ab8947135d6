// The engine's movies: the record behind each Movie handle, and the set of live ones.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/movie_model.h"

namespace engine {

// Adds the movie to the live set and gives its handle; throws std::bad_alloc when the set cannot
// grow (the movie is then destroyed).
[[nodiscard]] Movie AdoptMovie(std::unique_ptr<MovieRecord> movie);
// The live movie with that handle, or null.
[[nodiscard]] MovieRecord* FindLiveMovie(const void* movie);
// Takes the movie out of the live set, or gives null when it is not live.
[[nodiscard]] std::unique_ptr<MovieRecord> ReleaseMovie(const void* movie);
[[nodiscard]] std::size_t LiveMovieCount();
// Every live movie, in no particular order.
[[nodiscard]] std::vector<MovieRecord*> LiveMovies();

// A routine's movie argument: the live movie, or null once the call has failed; a movie that is
// not live fails the call with invalidMovie.
[[nodiscard]] MovieRecord* MovieArgument(RoutineCall& call, Movie movie);

}  // namespace engine
