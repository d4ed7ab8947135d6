// FlattenMovieData and FlattenMovie: a self-contained copy of the movie, every sample copied into
// the new file, which takes the old one's place only once it is complete.
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/engine/base/handles.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/files/file_replacement.h"
#include "platform/engine/files/flattening.h"
#include "platform/engine/files/movie_file_reader.h"
#include "platform/engine/files/movie_file_writer.h"
#include "platform/engine/files/movie_files.h"
#include "platform/engine/files/progress.h"
#include "platform/engine/model/alias_records.h"
#include "platform/engine/model/data_references.h"
#include "platform/engine/model/movies.h"

using engine::MovieArgument;
using engine::RoutineCall;

namespace {

namespace fs = std::filesystem;

// The file a data reference names: an alias record's absolute path or a file URL.
[[nodiscard]] OSErr PathFromDataReference(const DataReferenceRecord* reference, std::string* path) {
    if (reference == nullptr) {
        return paramErr;
    }
    const engine::HandleRecord* handle = engine::FindLiveHandle(reference->dataRef);
    if (handle == nullptr) {
        return paramErr;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(handle->Bytes());
    std::optional<std::string> named;
    if (reference->dataRefType == AliasDataHandlerSubType) {
        const auto fields = engine::ParseAliasRecord(bytes, handle->Size());
        if (fields) {
            named = fields->absolutePath;
        }
    } else if (reference->dataRefType == URLDataHandlerSubType) {
        const std::string_view text(handle->Bytes(), handle->Size());
        named = engine::PathFromFileURL(text.substr(0, text.find('\0')));
    } else {
        return cantFindHandler;
    }
    if (!named) {
        return invalidDataRef;
    }
    *path = std::move(*named);
    return noErr;
}

[[nodiscard]] OSErr TargetPath(int32_t movieFlattenFlags, const FSSpec* theFile,
                               std::string* path) {
    if ((movieFlattenFlags & flattenFSSpecPtrIsDataRefRecordPtr) != 0) {
        return PathFromDataReference(reinterpret_cast<const DataReferenceRecord*>(theFile), path);
    }
    return engine::PathArgument(theFile, path);
}

engine::SaveOptions FlattenOptions(int32_t movieFlattenFlags) {
    engine::SaveOptions options;
    options.kind = engine::SaveKind::flattened;
    options.activeTracksOnly = (movieFlattenFlags & flattenActiveTracksOnly) != 0;
    options.interleave = (movieFlattenFlags & flattenDontInterleaveFlatten) == 0;
    options.movieResourceFirst =
        (movieFlattenFlags & flattenForceMovieResourceBeforeMovieData) != 0;
    options.compressMovieResource = (movieFlattenFlags & flattenCompressMovieResource) != 0;
    return options;
}

// An existing file is replaced only when the caller says to delete it; a folder never is.
[[nodiscard]] OSErr CheckTarget(const std::string& path, int32_t createMovieFileFlags) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(path), error);
    if (fs::is_directory(status)) {
        return dupFNErr;
    }
    if (fs::exists(status) && (createMovieFileFlags & createMovieFileDeleteCurFile) == 0) {
        return dupFNErr;
    }
    return noErr;
}

// Writes the flattened file in place of `path`. The movie always goes into the data fork: this
// platform has no other place for it, and a file without its movie could not be opened again.
[[nodiscard]] OSErr FlattenInto(Movie movie, const MovieRecord& record, int32_t movieFlattenFlags,
                                const FSSpec* theFile, int32_t createMovieFileFlags,
                                std::string* path) {
    if (const OSErr error = TargetPath(movieFlattenFlags, theFile, path); error != noErr) {
        return error;
    }
    if (const OSErr error = CheckTarget(*path, createMovieFileFlags); error != noErr) {
        return error;
    }
    std::unique_ptr<engine::FileReplacement> replacement;
    if (const OSErr error = engine::FileReplacement::Begin(*path, replacement); error != noErr) {
        return error;
    }
    engine::ProgressReport progress(movie, progressOpFlatten);
    if (const OSErr error = engine::WriteMovieFile(record, FlattenOptions(movieFlattenFlags),
                                                   *replacement, &progress);
        error != noErr) {
        return error;
    }
    return replacement->Commit();
}

[[nodiscard]] OSErr OpenFlattenedMovie(const std::string& path, Movie* movie) {
    engine::MovieFileReadOptions options;
    options.startsActive = true;
    std::unique_ptr<MovieRecord> record;
    if (const OSErr error = engine::ReadMovieFile(path, options, &record); error != noErr) {
        return error;
    }
    engine::NoteFilesReadBy(*record);
    *movie = engine::AdoptMovie(std::move(record));
    return noErr;
}

}  // namespace

extern "C" Movie FlattenMovieData(Movie movie, int32_t movieFlattenFlags, const FSSpec* theFile,
                                  OSType creator, ScriptCode scriptTag,
                                  int32_t createMovieFileFlags) {
    RoutineCall call("FlattenMovieData", movie, movieFlattenFlags, theFile, creator, scriptTag,
                     createMovieFileFlags);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return nullptr;
    }
    try {
        std::string path;
        if (const OSErr error = FlattenInto(movie, *record, movieFlattenFlags, theFile,
                                            createMovieFileFlags, &path);
            error != noErr) {
            call.Fail(error);
            return nullptr;
        }
        Movie flattened = nullptr;
        if (const OSErr error = OpenFlattenedMovie(path, &flattened); error != noErr) {
            call.Fail(error);
            return nullptr;
        }
        return flattened;
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return nullptr;
    }
}

extern "C" void FlattenMovie(Movie movie, int32_t movieFlattenFlags, const FSSpec* theFile,
                             OSType creator, ScriptCode scriptTag, int32_t createMovieFileFlags,
                             int16_t* resId, ConstStr255Param resName) {
    RoutineCall call("FlattenMovie", movie, movieFlattenFlags, theFile, creator, scriptTag,
                     createMovieFileFlags, resId, resName);
    const MovieRecord* record = MovieArgument(call, movie);
    if (record == nullptr) {
        return;
    }
    try {
        std::string path;
        // FlattenMovie always writes the movie resource: into the data fork, the only one here.
        if (const OSErr error =
                FlattenInto(movie, *record, movieFlattenFlags | flattenAddMovieToDataFork, theFile,
                            createMovieFileFlags, &path);
            error != noErr) {
            call.Fail(error);
            return;
        }
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return;
    }
    if (resId != nullptr) {
        *resId = movieInDataForkResID;
    }
}
