// Saving a movie as a movie-resource file or flattening it into a self-contained one.
#include "movie/saving.h"

#include "host/host_strings.h"
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {

bool FolderItemToFSSpec(FSSpec* spec, HostObject item) {
    if (item == nullptr) {
        return false;
    }
    FolderItemPath path(item);
    const char* text = path.NativePathText();
    if (text == nullptr) {
        return false;
    }
    const OSErr err = NativePathNameToFSSpec(const_cast<char*>(text), spec, 0);
    return err == noErr || err == fnfErr;
}

// Not built yet: past the frame each method gives -1.

int32_t SaveZYX(HostObject object, HostObject file, HostBoolean, HostBoolean) {
    if (AvailabilityGuardRaised()) {
        return EarlyResult<int32_t>(EarlyGroup::Saving, FrameStop::Guard);
    }
    const Movie movie = MovieFromObject(object);
    if (movie == nullptr) {
        return EarlyResult<int32_t>(EarlyGroup::Saving, FrameStop::NoMovie);
    }
    FSSpec spec{};
    if (!FolderItemToFSSpec(&spec, file)) {
        return -1;
    }
    return -1;
}

int32_t FlattenMovieZYX(HostObject object, HostObject file, HostString, HostBoolean, HostString) {
    if (AvailabilityGuardRaised()) {
        return EarlyResult<int32_t>(EarlyGroup::Saving, FrameStop::Guard);
    }
    if (file == nullptr) {
        return -1;
    }
    // Both are attempted before either is tested.
    const Movie movie = MovieFromObject(object);
    FSSpec spec{};
    const bool named = FolderItemToFSSpec(&spec, file);
    if (!named || movie == nullptr) {
        return EarlyResult<int32_t>(EarlyGroup::Saving, FrameStop::NoMovie);
    }
    return -1;
}

}  // namespace zyx
