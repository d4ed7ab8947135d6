#include "platform/engine/model/movies.h"

#include "platform/engine/base/live_registry.h"

namespace engine {
namespace {

// Never destroyed, so that a movie disposed of while the process exits still finds it.
LiveRegistry<MovieRecord>& LiveMovieSet() {
    static auto* movies = new LiveRegistry<MovieRecord>;
    return *movies;
}

}  // namespace

Movie AdoptMovie(std::unique_ptr<MovieRecord> movie) {
    MovieRecord* handle = movie.get();
    LiveMovieSet().Adopt(handle, std::move(movie));
    return handle;
}

MovieRecord* FindLiveMovie(const void* movie) {
    return LiveMovieSet().Find(movie);
}

std::unique_ptr<MovieRecord> ReleaseMovie(const void* movie) {
    return LiveMovieSet().Release(movie);
}

std::size_t LiveMovieCount() {
    return LiveMovieSet().Count();
}

std::vector<MovieRecord*> LiveMovies() {
    std::vector<MovieRecord*> movies;
    LiveMovieSet().ForEach([&](MovieRecord& movie) { movies.push_back(&movie); });
    return movies;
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
