// Saving a movie as a movie-resource file or flattening it into a self-contained one.
#include "movie/saving.h"

#include "host/host_strings.h"
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

constexpr OSType kCreatorTVOD = 0x54564F44;  // 'TVOD', QuickTime Player
constexpr ScriptCode kSystemScript = -1;
constexpr ScriptCode kCurrentScript = -2;

constexpr int32_t kFlattenFlags =
    flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData;
constexpr int32_t kFlattenActiveTracksFlags = kFlattenFlags | flattenActiveTracksOnly;
constexpr int32_t kResourceOnlyCreateFlags =
    static_cast<int32_t>(createMovieFileDeleteCurFile | createMovieFileDontCreateMovie);
constexpr int32_t kReplacingCreateFlags =
    static_cast<int32_t>(createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
constexpr int32_t kKeepingCreateFlags = static_cast<int32_t>(createMovieFileDontCreateResFile);

// The Movie Toolbox's own progress procedure is selected by -1.
const MovieProgressUPP kDefaultProgressProc =
    reinterpret_cast<MovieProgressUPP>(static_cast<intptr_t>(-1));

// An OSErr as the host integer, with its sign.
int32_t HostError(OSErr err) {
    return err;
}

// Only the movie resource, in the data fork; the media stay where they are.
OSErr SaveMovieResource(Movie movie, const FSSpec& spec) {
    int16_t fileNumber = 0;
    int16_t resourceID = movieInDataForkResID;
    const OSErr created = CreateMovieFile(&spec, kCreatorTVOD, kSystemScript,
                                          kResourceOnlyCreateFlags, &fileNumber, nullptr);
    if (created != noErr) {
        return created;
    }
    const OSErr added = AddMovieResource(movie, fileNumber, &resourceID, nullptr);
    (void)CloseMovieFile(fileNumber);
    return added;
}

// The movie FlattenMovieData opens on the new file is not wanted.
void DisposeIfMade(Movie flattened) {
    if (flattened != nullptr) {
        DisposeMovie(flattened);
    }
}

// FlattenMovieData first; the older FlattenMovie when it fails.
OSErr SaveFlattened(Movie movie, bool activeTracksOnly, const FSSpec& spec) {
    const int32_t flags = activeTracksOnly ? kFlattenActiveTracksFlags : kFlattenFlags;
    const Movie flattened =
        FlattenMovieData(movie, flags, &spec, kCreatorTVOD, kSystemScript, kReplacingCreateFlags);
    const OSErr err = GetMoviesError();
    DisposeIfMade(flattened);
    if (err == noErr) {
        return noErr;
    }
    FlattenMovie(movie, flags, &spec, kCreatorTVOD, kSystemScript, kReplacingCreateFlags, nullptr,
                 nullptr);
    return GetMoviesError();
}

}  // namespace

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

int32_t SaveZYX(HostObject object, HostObject file, HostBoolean flatten,
                HostBoolean flattenActiveTracksOnly) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::Saving);
    }
    FSSpec spec{};
    if (!FolderItemToFSSpec(&spec, file)) {
        return -1;
    }
    SetMovieProgressProc(frame.Movie(), kDefaultProgressProc, 0);
    const OSErr err = flatten ? SaveFlattened(frame.Movie(), flattenActiveTracksOnly != 0, spec)
                              : SaveMovieResource(frame.Movie(), spec);
    SetMovieProgressProc(frame.Movie(), nullptr, 0);
    return HostError(err);
}

// Unlike SaveZYX it leaves the progress procedure installed, so later long operations on the
// movie report through it too. The resource name has no effect on what is written.
int32_t FlattenMovieZYX(HostObject object, HostObject file, HostString creatorCode,
                        HostBoolean replaceFile, HostString /*resourceName*/) {
    if (AvailabilityGuardRaised()) {
        return EarlyResult<int32_t>(EarlyGroup::Saving, FrameStop::Guard);
    }
    if (file == nullptr) {
        return -1;
    }
    const OSType creator =
        creatorCode == nullptr ? kCreatorTVOD : FourCharCodeFromString(creatorCode);
    const int32_t createFlags = replaceFile ? kReplacingCreateFlags : kKeepingCreateFlags;
    // Both are attempted before either is tested.
    const Movie movie = MovieFromObject(object);
    FSSpec spec{};
    const bool named = FolderItemToFSSpec(&spec, file);
    if (!named || movie == nullptr) {
        return EarlyResult<int32_t>(EarlyGroup::Saving, FrameStop::NoMovie);
    }
    SetMovieProgressProc(movie, kDefaultProgressProc, 0);
    DisposeIfMade(
        FlattenMovieData(movie, kFlattenFlags, &spec, creator, kCurrentScript, createFlags));
    return HostError(GetMoviesError());
}

}  // namespace zyx
