// Reading a movie file: the top-level atoms (ftyp, wide, free, skip, mdat, in any order), the
// first moov into the model, and the files its samples live in.
#include "platform/engine/files/movie_file_reader.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/engine/base/atom_reader.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/four_char_code.h"
#include "platform/engine/files/compressed_movie.h"
#include "platform/engine/files/movie_atom_reading.h"
#include "platform/engine/model/data_references.h"
#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

// The header of the top-level atom at `offset`: invalidMovie when it cannot be read or runs past
// the end of the file.
[[nodiscard]] OSErr ReadTopLevelHeader(const SourceFile& file, uint64_t offset,
                                       FileAtomHeader* atom) {
    const uint64_t available = file.Size() - offset;
    uint8_t header[16] = {};
    const std::size_t headerBytes = available < sizeof header ? available : sizeof header;
    const OSErr error = file.ReadAt(offset, header, headerBytes);
    if (error != noErr) {
        return error;
    }
    return ReadFileAtomHeader(header, headerBytes, available, atom) == noErr ? OSErr{noErr}
                                                                             : OSErr{invalidMovie};
}

// What the top-level atoms say: where the first moov is, the file's major brand, and the
// fragments and movie data before and after the moov.
struct TopLevelAtoms {
    bool foundMovie = false;
    uint64_t movieStart = 0;
    uint64_t movieSize = 0;
    OSType majorBrand = kQuickTimeBrand;  // a file without ftyp is an older QuickTime movie file
    MovieFragmentSource fragments;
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

// Walks the top-level atoms: noMovieFound when the file's atoms hold no moov, invalidMovie when
// they are damaged before one is found (both refused at the top level); damage after it ends the
// walk there. Only the first ftyp counts.
[[nodiscard]] OSErr FindTopLevelAtoms(const SourceFile& file, TopLevelAtoms* found,
                                      engine_control::Refusal* refusal) {
    uint64_t offset = 0;
    bool sawFileType = false;
    while (offset < file.Size()) {
        FileAtomHeader atom;
        OSErr error = ReadTopLevelHeader(file, offset, &atom);
        if (error == invalidMovie && found->foundMovie) {
            break;
        }
        if (error == invalidMovie) {
            *refusal = {invalidMovie, "", static_cast<int64_t>(offset)};
        }
        if (error != noErr) {
            return error;
        }
        if (atom.type == kMovieAtom && !found->foundMovie) {
            found->foundMovie = true;
            found->movieStart = offset;
            found->movieSize = atom.size;
        } else if (atom.type == kMovieFragmentAtom) {
            found->fragments.fragments.push_back({offset, atom.size});
        } else if (atom.type == kMovieDataAtom) {
            found->fragments.mediaData.push_back(
                {offset + atom.headerSize, atom.size - atom.headerSize});
        } else if (atom.type == kFileTypeAtom && !sawFileType && !found->foundMovie) {
            sawFileType = true;
            error = ReadMajorBrand(file, offset, atom, &found->majorBrand);
            if (error != noErr) {
                return error;
            }
        }
        offset += atom.size;
    }
    if (!found->foundMovie) {
        *refusal = {noMovieFound, "", -1};
        return noMovieFound;
    }
    found->fragments.file = &file;
    return noErr;
}

[[nodiscard]] OSErr LoadMovieAtom(const SourceFile& file, const TopLevelAtoms& found,
                                  std::vector<uint8_t>* bytes, MovieAtomReport* report) {
    if (found.movieSize > kLargestMovieAtom) {
        report->refusal = {memFullErr, FourCCText(kMovieAtom), -1};
        return memFullErr;
    }
    report->fileOffset = found.movieStart;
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
                         std::unique_ptr<MovieRecord>* movie, MovieAtomReport* report) {
    std::shared_ptr<SourceFile> file;
    OSErr error = SourceFile::Open(path, &file);
    if (error != noErr) {
        return error;
    }
    TopLevelAtoms found;
    error = FindTopLevelAtoms(*file, &found, &report->refusal);
    if (error != noErr) {
        return error;
    }
    std::vector<uint8_t> bytes;
    error = LoadMovieAtom(*file, found, &bytes, report);
    if (error != noErr) {
        return error;
    }
    Atom moov;
    error = ReadAtomHeader(bytes.data(), bytes.size(), &moov);
    if (error != noErr) {
        report->refusal = {error, "", static_cast<int64_t>(report->fileOffset)};
        return error;
    }
    auto record = std::make_unique<MovieRecord>(options.startsActive);
    record->filePath = path;
    record->majorBrand = found.majorBrand;
    error = ReadMovieAtom(moov, found.fragments, record.get(), report);
    if (error != noErr) {
        return error;
    }
    ResolveReferences(*record, file, options.resolveDataReferences);
    record->volume = record->preferredVolume;
    record->changed = false;
    *movie = std::move(record);
    return noErr;
}

std::mutex& LastRefusalLock() {
    static std::mutex lock;
    return lock;
}

engine_control::Refusal& TheLastRefusal() {
    static engine_control::Refusal refusal;
    return refusal;
}

// Reads the file, and keeps where it was refused for LastRefusal.
[[nodiscard]] OSErr ReadAndNoteRefusal(const std::string& path, const MovieFileReadOptions& options,
                                       std::unique_ptr<MovieRecord>* movie,
                                       std::vector<engine_control::AtomLine>* atoms) {
    MovieAtomReport report;
    report.atoms = atoms;
    OSErr error = noErr;
    try {
        error = Read(path, options, movie, &report);
    } catch (const std::bad_alloc&) {
        error = memFullErr;
    } catch (const std::length_error&) {
        error = memFullErr;
    }
    // A place without this error came before an exception, and says nothing about it.
    const bool refused = error != noErr && report.refusal.error == error;
    const std::lock_guard<std::mutex> hold(LastRefusalLock());
    TheLastRefusal() = refused ? report.refusal : engine_control::Refusal{};
    return error;
}

engine_control::AtomUse TopLevelUse(const FileAtomHeader& atom, bool firstMovie) {
    if ((atom.type == kMovieAtom && firstMovie) || atom.type == kMovieFragmentAtom) {
        return engine_control::AtomUse::read;
    }
    const bool padding = atom.type == kFreeAtom || atom.type == kSkipAtom || atom.type == kWideAtom;
    return padding ? engine_control::AtomUse::padding : engine_control::AtomUse::passedOver;
}

// The file's top-level atoms, up to the end or a header that cannot be read.
std::vector<engine_control::AtomLine> ListTopLevelAtoms(const SourceFile& file) {
    std::vector<engine_control::AtomLine> lines;
    bool movieSeen = false;
    uint64_t offset = 0;
    while (offset < file.Size()) {
        engine_control::AtomLine line;
        line.offset = offset;
        FileAtomHeader atom;
        if (ReadTopLevelHeader(file, offset, &atom) != noErr) {
            line.use = engine_control::AtomUse::unreadable;
            lines.push_back(line);
            break;
        }
        line.type = atom.type;
        line.size = atom.size;
        line.use = TopLevelUse(atom, !movieSeen);
        line.atomPath = FourCCText(atom.type);
        movieSeen = movieSeen || atom.type == kMovieAtom;
        lines.push_back(std::move(line));
        offset += atom.size;
    }
    return lines;
}

// The atom the refusal names: the refused atom that was read, or the unreadable header.
void MarkRefusal(std::vector<engine_control::AtomLine>& lines,
                 const engine_control::Refusal& refusal) {
    if (refusal.error == noErr) {
        return;
    }
    for (engine_control::AtomLine& line : lines) {
        const bool header = refusal.headerOffset >= 0;
        if (line.atomPath == refusal.atomPath &&
            (header ? line.use == engine_control::AtomUse::unreadable &&
                          line.offset == static_cast<uint64_t>(refusal.headerOffset)
                    : line.use == engine_control::AtomUse::read)) {
            line.refused = true;
            return;
        }
    }
}

}  // namespace

OSErr ReadMovieFile(const std::string& path, const MovieFileReadOptions& options,
                    std::unique_ptr<MovieRecord>* movie) {
    return ReadAndNoteRefusal(path, options, movie, nullptr);
}

}  // namespace engine

namespace engine_control {

Refusal LastRefusal() {
    const std::lock_guard<std::mutex> hold(engine::LastRefusalLock());
    return engine::TheLastRefusal();
}

OSErr MovieFileAtoms(const std::string& path, std::vector<AtomLine>* lines) {
    lines->clear();
    std::vector<AtomLine> inside;
    std::unique_ptr<MovieRecord> movie;
    const OSErr result = engine::ReadAndNoteRefusal(path, {}, &movie, &inside);
    std::shared_ptr<engine::SourceFile> file;
    if (engine::SourceFile::Open(path, &file) != noErr) {
        return result;
    }
    try {
        *lines = engine::ListTopLevelAtoms(*file);
        const auto moov = std::find_if(lines->begin(), lines->end(), [](const AtomLine& line) {
            return line.depth == 0 && line.use == AtomUse::read;
        });
        if (moov != lines->end()) {
            lines->insert(moov + 1, inside.begin(), inside.end());
        }
    } catch (const std::bad_alloc&) {
        lines->clear();
    }
    engine::MarkRefusal(*lines, LastRefusal());
    return result;
}

}  // namespace engine_control
