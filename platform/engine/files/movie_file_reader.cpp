// Reading a movie file: the top-level atoms (ftyp, wide, free, skip, mdat, in any order), the
// first moov into the model, and the files its samples live in.
#include "platform/engine/files/movie_file_reader.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "platform/engine/base/atom_reader.h"
#include "platform/engine/files/movie_atom_reading.h"
#include "platform/engine/model/data_references.h"
#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

// The largest movie resource the engine reads into memory; the sample tables of hours of media
// fit well within it.
constexpr uint64_t kLargestMovieAtom = 256u * 1024 * 1024;

// The place of the first moov in the file, or an error: noMovieFound when the file's atoms hold
// none, invalidMovie when they are damaged before one is found.
[[nodiscard]] OSErr FindMovieAtom(const SourceFile& file, uint64_t* start, uint64_t* size) {
    uint64_t offset = 0;
    while (offset < file.Size()) {
        const uint64_t available = file.Size() - offset;
        uint8_t header[16] = {};
        const std::size_t headerBytes = available < sizeof header ? available : sizeof header;
        OSErr error = file.ReadAt(offset, header, headerBytes);
        if (error != noErr) {
            return error;
        }
        FileAtomHeader atom;
        error = ReadFileAtomHeader(header, headerBytes, available, &atom);
        if (error != noErr) {
            return invalidMovie;
        }
        if (atom.type == kMovieAtom) {
            *start = offset;
            *size = atom.size;
            return noErr;
        }
        offset += atom.size;
    }
    return noMovieFound;
}

[[nodiscard]] OSErr LoadMovieAtom(const SourceFile& file, std::vector<uint8_t>* bytes) {
    uint64_t start = 0;
    uint64_t size = 0;
    OSErr error = FindMovieAtom(file, &start, &size);
    if (error != noErr) {
        return error;
    }
    if (size > kLargestMovieAtom) {
        return memFullErr;
    }
    bytes->resize(static_cast<std::size_t>(size));
    return file.ReadAt(start, bytes->data(), bytes->size());
}

// Self-references always resolve to the open movie file; references to other files only when
// asked to.
void ResolveReferences(MovieRecord& movie, const std::shared_ptr<SourceFile>& movieFile,
                       bool resolveOtherFiles) {
    for (const auto& track : movie.tracks) {
        for (DataReference& reference : track->media->dataReferences) {
            if (reference.kind == DataReference::Kind::self || resolveOtherFiles) {
                // A reference that cannot be followed leaves its samples unreadable, not the
                // movie.
                (void)ResolveDataReference(reference, movie.filePath, movieFile);
            }
        }
    }
}

[[nodiscard]] OSErr Read(const std::string& path, const MovieFileReadOptions& options,
                         std::unique_ptr<MovieRecord>* movie) {
    std::shared_ptr<SourceFile> file;
    OSErr error = SourceFile::Open(path, &file);
    if (error != noErr) {
        return error;
    }
    std::vector<uint8_t> bytes;
    error = LoadMovieAtom(*file, &bytes);
    if (error != noErr) {
        return error;
    }
    Atom moov;
    error = ReadAtomHeader(bytes.data(), bytes.size(), &moov);
    if (error != noErr) {
        return error;
    }
    auto record = std::make_unique<MovieRecord>(options.startsActive);
    record->filePath = path;
    error = ReadMovieAtom(moov, record.get());
    if (error != noErr) {
        return error;
    }
    ResolveReferences(*record, file, options.resolveDataReferences);
    record->volume = record->preferredVolume;
    record->changed = false;
    *movie = std::move(record);
    return noErr;
}

}  // namespace

OSErr ReadMovieFile(const std::string& path, const MovieFileReadOptions& options,
                    std::unique_ptr<MovieRecord>* movie) {
    try {
        return Read(path, options, movie);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (const std::length_error&) {
        return memFullErr;
    }
}

}  // namespace engine
