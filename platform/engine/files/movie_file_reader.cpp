// Reading a movie file: the top-level atoms (ftyp, wide, free, skip, mdat, in any order), the
// first moov into the model, and the files its samples live in.
#include "platform/engine/files/movie_file_reader.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "platform/engine/base/atom_reader.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/files/movie_atom_reading.h"
#include "platform/engine/model/data_references.h"
#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

// The largest movie resource the engine reads into memory; the sample tables of hours of media
// fit well within it.
constexpr uint64_t kLargestMovieAtom = 256u * 1024 * 1024;

// What the top-level atoms say before the movie: where the first moov is, and the file's major
// brand.
struct TopLevelAtoms {
    uint64_t movieStart = 0;
    uint64_t movieSize = 0;
    OSType majorBrand = kQuickTimeBrand;  // a file without ftyp is an older QuickTime movie file
};

// The brand an ftyp names first; one too short to name any leaves the brand as it was.
[[nodiscard]] OSErr ReadMajorBrand(const SourceFile& file, uint64_t offset,
                                   const FileAtomHeader& atom, OSType* brand) {
    uint8_t bytes[4] = {};
    if (atom.size < atom.headerSize + sizeof bytes) {
        return noErr;
    }
    const OSErr error = file.ReadAt(offset + atom.headerSize, bytes, sizeof bytes);
    if (error == noErr) {
        *brand = BigEndian32(bytes);
    }
    return error;
}

// Walks the top-level atoms up to the first moov: noMovieFound when the file's atoms hold none,
// invalidMovie when they are damaged before one is found. Only the first ftyp counts.
[[nodiscard]] OSErr FindMovieAtom(const SourceFile& file, TopLevelAtoms* found) {
    uint64_t offset = 0;
    bool sawFileType = false;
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
            found->movieStart = offset;
            found->movieSize = atom.size;
            return noErr;
        }
        if (atom.type == kFileTypeAtom && !sawFileType) {
            sawFileType = true;
            error = ReadMajorBrand(file, offset, atom, &found->majorBrand);
            if (error != noErr) {
                return error;
            }
        }
        offset += atom.size;
    }
    return noMovieFound;
}

[[nodiscard]] OSErr LoadMovieAtom(const SourceFile& file, std::vector<uint8_t>* bytes,
                                  OSType* majorBrand) {
    TopLevelAtoms found;
    OSErr error = FindMovieAtom(file, &found);
    if (error != noErr) {
        return error;
    }
    if (found.movieSize > kLargestMovieAtom) {
        return memFullErr;
    }
    *majorBrand = found.majorBrand;
    bytes->resize(static_cast<std::size_t>(found.movieSize));
    return file.ReadAt(found.movieStart, bytes->data(), bytes->size());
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
    OSType majorBrand = kQuickTimeBrand;
    error = LoadMovieAtom(*file, &bytes, &majorBrand);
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
    record->majorBrand = majorBrand;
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
