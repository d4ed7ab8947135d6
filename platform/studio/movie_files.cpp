// Movie objects for movie files, opened as the real runtime opens them. Kept apart from the rest
// of the host so that only programs that open files need the engine's file routines.
#include "platform/engine/base/movie_toolbox.h"
#include "platform/studio/host_state.h"

namespace studio {
namespace {

// Resource ID 0 asks for the file's first movie.
constexpr int16_t kFirstMovieResource = 0;

OSErr OpenMovie(const std::string& pathUtf8, Movie* movie, int16_t* fileReference) {
    FSSpec spec{};
    OSErr result = UTF8PathNameToFSSpec(pathUtf8.c_str(), &spec, kErrorIfFileNotFound);
    if (result != noErr) {
        return result;
    }
    result = OpenMovieFile(&spec, fileReference, fsRdPerm);
    if (result != noErr) {
        return result;
    }
    int16_t resourceId = kFirstMovieResource;
    result = NewMovieFromFile(movie, *fileReference, &resourceId, nullptr, newMovieActive, nullptr);
    if (result == noErr && *movie == nullptr) {
        result = invalidMovie;
    }
    if (result != noErr) {
        CloseMovieFile(*fileReference);
    }
    return result;
}

}  // namespace

Object* Host::NewMovieObjectFromFile(const std::string& pathUtf8, OSErr* error) {
    Movie movie = nullptr;
    int16_t fileReference = 0;
    OSErr result = OpenMovie(pathUtf8, &movie, &fileReference);
    if (error != nullptr) {
        *error = result;
    }
    if (result != noErr) {
        return nullptr;
    }
    Object* object = NewMovieObject(movie);
    object->fromFile = std::shared_ptr<void>(movie, [fileReference](void* opened) {
        DisposeMovie(static_cast<Movie>(opened));
        CloseMovieFile(fileReference);
    });
    return object;
}

}  // namespace studio
