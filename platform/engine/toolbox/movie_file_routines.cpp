// Movie Toolbox routines on movie files: opening and reading, creating, writing the movie
// resource, closing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/files/file_replacement.h"
#include "platform/engine/files/movie_file_reader.h"
#include "platform/engine/files/movie_file_writer.h"
#include "platform/engine/files/movie_files.h"
#include "platform/engine/model/movies.h"

using engine::MovieArgument;
using engine::OpenMovieFileRecord;
using engine::RoutineCall;

namespace {

namespace fs = std::filesystem;

struct Access {
    bool read = false;
    bool write = false;
};

[[nodiscard]] OSErr Allowed(bool allowed) {
    return allowed ? OSErr{noErr} : OSErr{permErr};
}

// fsCurPerm takes whatever the file allows.
// Whether this process may open the file at `path` (UTF-8) that way; the wide name on Windows.
[[nodiscard]] bool MayOpen(const std::string& path, int mode) {
#if defined(_WIN32)
    return _waccess(fs::u8path(path).c_str(), mode) == 0;
#else
    return ::access(path.c_str(), mode) == 0;
#endif
}

[[nodiscard]] OSErr AccessFor(const std::string& path, int8_t permission, Access* access) {
    const bool readable = MayOpen(path, R_OK);
    const bool writable = MayOpen(path, W_OK);
    switch (permission) {
        case fsCurPerm:
            *access = {readable, writable};
            return Allowed(readable || writable);
        case fsRdPerm:
            *access = {true, false};
            return Allowed(readable);
        case fsWrPerm:
            *access = {false, true};
            return Allowed(writable);
        case fsRdWrPerm:
            *access = {true, true};
            return Allowed(readable && writable);
        default:
            return paramErr;
    }
}

enum class Existing { nothing, file, folder };

[[nodiscard]] Existing WhatIsAt(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(path), error);
    if (fs::is_directory(status)) {
        return Existing::folder;
    }
    return fs::exists(status) ? Existing::file : Existing::nothing;
}

[[nodiscard]] OSErr CreateEmptyFile(const std::string& path) {
    const int descriptor = engine::CreateNewFile(path);
    if (descriptor < 0) {
        return errno == EEXIST ? OSErr{dupFNErr} : engine::ErrorFromErrno(errno);
    }
    close(descriptor);
    return noErr;
}

// The file CreateMovieFile leaves at `path`: a new empty one, or for one that exists and is to
// be deleted, a replacement that takes its place when the movie is written (at once when the
// file is not opened, since nothing will write it).
[[nodiscard]] OSErr PrepareNewMovieFile(const std::string& path, int32_t flags, bool opens,
                                        std::unique_ptr<engine::FileReplacement>* replacement) {
    switch (WhatIsAt(path)) {
        case Existing::folder:
            return dupFNErr;
        case Existing::nothing:
            return CreateEmptyFile(path);
        case Existing::file:
            break;
    }
    if ((flags & createMovieFileDeleteCurFile) == 0) {
        return dupFNErr;
    }
    // A movie-resource-only save there would leave a movie pointing at media that is gone.
    if (engine::IsFileReadByLiveMovie(path)) {
        return engine::fBsyErr;
    }
    if (const OSErr error = engine::FileReplacement::Begin(path, *replacement); error != noErr) {
        return error;
    }
    if (opens) {
        return noErr;
    }
    const OSErr error = (*replacement)->Commit();
    replacement->reset();
    return error;
}

// The movie CreateMovieFile makes: empty, active, with the new file as its own.
std::unique_ptr<MovieRecord> NewMovieForFile(const std::string& path) {
    auto movie = std::make_unique<MovieRecord>(true);
    movie->filePath = path;
    movie->creationTime = engine::CurrentMacintoshTime();
    movie->modificationTime = movie->creationTime;
    return movie;
}

[[nodiscard]] OSErr CreateMovieFileAt(const std::string& path, int32_t flags, int16_t* resRefNum,
                                      Movie* newMovie) {
    const bool opens = (flags & createMovieFileDontOpenFile) == 0 && resRefNum != nullptr;
    const bool makesMovie = (flags & createMovieFileDontCreateMovie) == 0 && newMovie != nullptr;
    // Everything that can run out of memory comes before the file is touched.
    std::unique_ptr<MovieRecord> movie = makesMovie ? NewMovieForFile(path) : nullptr;
    auto file = std::make_unique<OpenMovieFileRecord>();
    file->path = path;
    file->canRead = true;
    file->canWrite = true;

    if (opens && engine::IsMovieFileOpenForWriting(path)) {
        return opWrErr;
    }
    if (const OSErr error = PrepareNewMovieFile(path, flags, opens, &file->replacement);
        error != noErr) {
        return error;
    }
    if (opens) {
        int16_t number = 0;
        if (const OSErr error = engine::AddOpenMovieFile(std::move(file), &number);
            error != noErr) {
            return error;
        }
        *resRefNum = number;
    }
    if (makesMovie) {
        *newMovie = engine::AdoptMovie(std::move(movie));
    }
    return noErr;
}

// A movie resource of the file: the first and only one, in the data fork.
[[nodiscard]] OSErr CheckResourceID(const int16_t* resId) {
    if (resId == nullptr || *resId == 0 || *resId == movieInDataForkResID) {
        return noErr;
    }
    // This platform's files have no resource fork to hold other movies.
    return resNotFound;
}

[[nodiscard]] OSErr ReadMovieFromFile(const OpenMovieFileRecord& file, int16_t flags,
                                      Movie* movie) {
    engine::MovieFileReadOptions options;
    options.startsActive = (flags & newMovieActive) != 0;
    options.resolveDataReferences = (flags & newMovieDontResolveDataRefs) == 0;
    // A file being replaced reads as what has been written into it so far.
    const std::string& path =
        file.replacement != nullptr ? file.replacement->WrittenPath() : file.path;
    std::unique_ptr<MovieRecord> record;
    if (const OSErr error = engine::ReadMovieFile(path, options, &record); error != noErr) {
        return error;
    }
    engine::NoteFilesReadBy(*record);
    *movie = engine::AdoptMovie(std::move(record));
    return noErr;
}

[[nodiscard]] OSErr WriteMovieResource(const MovieRecord& movie, OpenMovieFileRecord& file) {
    std::unique_ptr<engine::FileReplacement> replacement = std::move(file.replacement);
    if (replacement == nullptr) {
        if (const OSErr error = engine::FileReplacement::Begin(file.path, replacement);
            error != noErr) {
            return error;
        }
    }
    engine::SaveOptions options;
    options.kind = engine::SaveKind::movieResourceOnly;
    if (const OSErr error = engine::WriteMovieFile(movie, options, *replacement, nullptr);
        error != noErr) {
        return error;
    }
    return replacement->Commit();
}

}  // namespace

extern "C" OSErr OpenMovieFile(const FSSpec* fileSpec, int16_t* resRefNum, int8_t permission) {
    RoutineCall call("OpenMovieFile", fileSpec, resRefNum, permission);
    if (call.Failed()) {
        return call.Result();
    }
    std::string path;
    if (const OSErr error = engine::PathArgument(fileSpec, &path); error != noErr) {
        return call.Finish(error);
    }
    if (resRefNum == nullptr) {
        return call.Finish(paramErr);
    }
    if (WhatIsAt(path) != Existing::file) {
        return call.Finish(fnfErr);
    }
    try {
        auto file = std::make_unique<OpenMovieFileRecord>();
        file->path = path;
        Access access;
        if (const OSErr error = AccessFor(path, permission, &access); error != noErr) {
            return call.Finish(error);
        }
        if (access.write && engine::IsMovieFileOpenForWriting(path)) {
            // fsCurPerm takes what is left: reading, while another number writes.
            if (permission != fsCurPerm) {
                return call.Finish(opWrErr);
            }
            access.write = false;
        }
        file->canRead = access.read;
        file->canWrite = access.write;
        if (access.read) {
            if (const OSErr error = engine::SourceFile::Open(path, &file->reading);
                error != noErr) {
                return call.Finish(error);
            }
        }
        int16_t number = 0;
        if (const OSErr error = engine::AddOpenMovieFile(std::move(file), &number);
            error != noErr) {
            return call.Finish(error);
        }
        *resRefNum = number;
        return call.Finish(noErr);
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
}

extern "C" OSErr NewMovieFromFile(Movie* theMovie, int16_t resRefNum, int16_t* resId,
                                  unsigned char* resName, int16_t newMovieFlags,
                                  Boolean* dataRefWasChanged) {
    RoutineCall call("NewMovieFromFile", theMovie, resRefNum, resId, resName, newMovieFlags,
                     dataRefWasChanged);
    if (theMovie != nullptr) {
        *theMovie = nullptr;
    }
    if (call.Failed()) {
        return call.Result();
    }
    if (theMovie == nullptr) {
        return call.Finish(paramErr);
    }
    const OpenMovieFileRecord* file = engine::FindOpenMovieFile(resRefNum);
    if (file == nullptr) {
        return call.Finish(engine::rfNumErr);
    }
    if (!file->canRead) {
        return call.Finish(permErr);
    }
    if (const OSErr error = CheckResourceID(resId); error != noErr) {
        return call.Finish(error);
    }
    try {
        if (const OSErr error = ReadMovieFromFile(*file, newMovieFlags, theMovie); error != noErr) {
            return call.Finish(error);
        }
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    if (resId != nullptr) {
        *resId = movieInDataForkResID;
    }
    if (resName != nullptr) {
        resName[0] = 0;  // a data-fork movie has no resource name
    }
    if (dataRefWasChanged != nullptr) {
        *dataRefWasChanged = false;
    }
    return call.Finish(noErr);
}

extern "C" OSErr CreateMovieFile(const FSSpec* fileSpec, OSType creator, ScriptCode scriptTag,
                                 int32_t createMovieFileFlags, int16_t* resRefNum,
                                 Movie* newMovie) {
    RoutineCall call("CreateMovieFile", fileSpec, creator, scriptTag, createMovieFileFlags,
                     resRefNum, newMovie);
    const bool makesMovie = (createMovieFileFlags & createMovieFileDontCreateMovie) == 0;
    if (makesMovie && newMovie != nullptr) {
        *newMovie = nullptr;
    }
    if (call.Failed()) {
        return call.Result();
    }
    std::string path;
    if (const OSErr error = engine::PathArgument(fileSpec, &path); error != noErr) {
        return call.Finish(error);
    }
    // The creator and script only matter to the Finder, which this platform does not have.
    try {
        return call.Finish(CreateMovieFileAt(path, createMovieFileFlags, resRefNum, newMovie));
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
}

extern "C" OSErr AddMovieResource(Movie movie, int16_t resRefNum, int16_t* resId,
                                  ConstStr255Param resName) {
    RoutineCall call("AddMovieResource", movie, resRefNum, resId, resName);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return call.Result();
    }
    OpenMovieFileRecord* file = engine::FindOpenMovieFile(resRefNum);
    if (file == nullptr) {
        return call.Finish(engine::rfNumErr);
    }
    if (!file->canWrite) {
        return call.Finish(wrPermErr);
    }
    // Whatever ID was asked for, the movie goes into the data fork: this platform's files have
    // no resource fork, and resource names live only there.
    try {
        if (const OSErr error = WriteMovieResource(*record, *file); error != noErr) {
            return call.Finish(error);
        }
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    if (resId != nullptr) {
        *resId = movieInDataForkResID;
    }
    return call.Finish(noErr);
}

extern "C" OSErr CloseMovieFile(int16_t resRefNum) {
    RoutineCall call("CloseMovieFile", resRefNum);
    if (call.Failed()) {
        return call.Result();
    }
    // A replacement never written takes the file it was written into with it.
    if (engine::RemoveOpenMovieFile(resRefNum) == nullptr) {
        return call.Finish(engine::rfNumErr);
    }
    return call.Finish(noErr);
}
