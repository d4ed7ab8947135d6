#include "platform/engine/movies.h"

#include "platform/engine/live_registry.h"

namespace engine {
namespace {

// Never destroyed, so that a movie disposed of while the process exits still finds it.
LiveRegistry<MovieRecord>& LiveMovies() {
    static auto* movies = new LiveRegistry<MovieRecord>;
    return *movies;
}

}  // namespace

Movie AdoptMovie(std::unique_ptr<MovieRecord> movie) {
    MovieRecord* handle = movie.get();
    LiveMovies().Adopt(handle, std::move(movie));
    return handle;
}

MovieRecord* FindLiveMovie(const void* movie) {
    return LiveMovies().Find(movie);
}

std::unique_ptr<MovieRecord> ReleaseMovie(const void* movie) {
    return LiveMovies().Release(movie);
}

std::size_t LiveMovieCount() {
    return LiveMovies().Count();
}

MovieRecord* MovieArgument(RoutineCall& call, Movie movie) {
    if (call.Failed()) {
        return nullptr;
    }
    MovieRecord* record = FindLiveMovie(movie);
    if (record == nullptr) {
        call.Fail(invalidMovie);
    }
    return record;
}

}  // namespace engine
