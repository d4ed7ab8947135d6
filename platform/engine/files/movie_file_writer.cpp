#include "platform/engine/files/movie_file_writer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/files/compressed_movie.h"
#include "platform/engine/files/movie_atom_writers.h"

namespace engine {
namespace {

constexpr std::size_t kCopyBufferSize = 1 << 20;
// The movie atom's size depends on whether its chunk offsets need 64 bits, which depends on
// where the movie data starts, which depends on the movie atom's size: it settles in two rounds.
constexpr int kLayoutRounds = 4;

std::vector<uint8_t> FileTypeAtom() {
    AtomWriter writer;
    {
        ScopedAtom atom(writer, kFileTypeAtom);
        writer.WriteFourCharCode(kQuickTimeBrand);
        writer.WriteU32(0);
        writer.WriteFourCharCode(kQuickTimeBrand);
    }
    return writer.TakeBytes();
}

// A 64-bit size only when the data does not fit a 32-bit one.
std::vector<uint8_t> MovieDataHeader(uint64_t dataSize) {
    AtomWriter writer;
    if (dataSize + 8 <= std::numeric_limits<uint32_t>::max()) {
        writer.WriteU32(static_cast<uint32_t>(dataSize + 8));
        writer.WriteFourCharCode(kMovieDataAtom);
    } else {
        writer.WriteU32(1);
        writer.WriteFourCharCode(kMovieDataAtom);
        writer.WriteU64(dataSize + 16);
    }
    return writer.TakeBytes();
}

struct Layout {
    std::vector<uint8_t> fileType;
    std::vector<uint8_t> movieAtom;
    std::vector<uint8_t> movieDataHeader;
};

// The movie atom as the file holds it: compressed when asked, then padded to `paddedSize` where
// it falls short of it by room for a free atom.
OSErr BuildStoredMovieAtom(const MovieRecord& movie, const SaveOptions& options,
                           const SavePlan& plan, uint64_t movieDataStart, std::size_t paddedSize,
                           std::vector<uint8_t>* movieAtom) {
    if (const OSErr error = BuildMovieAtom(movie, plan, movieDataStart, movieAtom);
        error != noErr || !options.compressMovieResource) {
        return error;
    }
    std::vector<uint8_t> whole = std::move(*movieAtom);
    return CompressMovieAtom(whole, paddedSize, movieAtom);
}

OSErr LayOut(const MovieRecord& movie, const SaveOptions& options, const SavePlan& plan,
             Layout* layout) {
    layout->fileType = FileTypeAtom();
    if (!plan.copyOrder.empty()) {
        layout->movieDataHeader = MovieDataHeader(plan.movieDataSize);
    }
    const uint64_t beforeMovieAtom = layout->fileType.size();
    if (!options.movieResourceFirst) {
        return BuildStoredMovieAtom(movie, options, plan,
                                    beforeMovieAtom + layout->movieDataHeader.size(), 0,
                                    &layout->movieAtom);
    }
    // A compressed atom's size wanders a little with the offsets inside it: it is padded up to
    // the size guessed, which grows with slack until the atom fits.
    constexpr std::size_t kCompressedSlack = 64;
    std::size_t guessedSize = 0;
    for (int round = 0; round < kLayoutRounds; ++round) {
        const uint64_t dataStart = beforeMovieAtom + guessedSize + layout->movieDataHeader.size();
        if (const OSErr error = BuildStoredMovieAtom(movie, options, plan, dataStart, guessedSize,
                                                     &layout->movieAtom);
            error != noErr) {
            return error;
        }
        if (layout->movieAtom.size() == guessedSize) {
            return noErr;
        }
        guessedSize =
            layout->movieAtom.size() + (options.compressMovieResource ? kCompressedSlack : 0);
    }
    return memFullErr;
}

OSErr CopySpan(const MediaRecord& media, const SourceSpan& span, std::vector<uint8_t>& buffer,
               FileReplacement& file) {
    uint64_t done = 0;
    while (done < span.size) {
        const auto piece =
            static_cast<std::size_t>(std::min<uint64_t>(span.size - done, buffer.size()));
        if (const OSErr requested = TakeRequestedFailure(write_steps::kReadMediaData);
            requested != noErr) {
            return requested;
        }
        if (const OSErr error = ReadMediaBytes(media, span.dataReferenceIndex, span.offset + done,
                                               piece, buffer.data());
            error != noErr) {
            return error;
        }
        if (const OSErr error = file.Write(write_steps::kWriteMovieData, buffer.data(), piece);
            error != noErr) {
            return error;
        }
        done += piece;
    }
    return noErr;
}

OSErr CopyMovieData(const SavePlan& plan, FileReplacement& file, ProgressReport* progress) {
    std::vector<uint8_t> buffer(
        static_cast<std::size_t>(std::clamp<uint64_t>(plan.movieDataSize, 1, kCopyBufferSize)));
    uint64_t copied = 0;
    for (const SavePlan::ChunkPlace& place : plan.copyOrder) {
        const TrackPlan& track = plan.tracks[place.track];
        const PlannedChunk& chunk = track.chunks[place.chunk];
        for (const SourceSpan& span : chunk.spans) {
            if (const OSErr error = CopySpan(*track.track->media, span, buffer, file);
                error != noErr) {
                return error;
            }
        }
        copied += chunk.byteCount;
        if (progress != nullptr) {
            if (const OSErr error = progress->Update(copied, plan.movieDataSize); error != noErr) {
                return error;
            }
        }
    }
    return noErr;
}

OSErr WriteAtom(FileReplacement& file, std::string_view step, const std::vector<uint8_t>& atom) {
    if (atom.empty()) {
        return noErr;
    }
    return file.Write(step, atom.data(), atom.size());
}

}  // namespace

OSErr WriteMovieFile(const MovieRecord& movie, const SaveOptions& options, FileReplacement& file,
                     ProgressReport* progress) {
    SavePlan plan;
    if (const OSErr error = PlanSave(movie, options, file.TargetPath(), &plan); error != noErr) {
        return error;
    }
    Layout layout;
    if (const OSErr error = LayOut(movie, options, plan, &layout); error != noErr) {
        return error;
    }
    if (progress != nullptr) {
        if (const OSErr error = progress->Open(); error != noErr) {
            return error;
        }
    }
    OSErr error = WriteAtom(file, write_steps::kWriteMovieResource, layout.fileType);
    if (error == noErr && options.movieResourceFirst) {
        error = WriteAtom(file, write_steps::kWriteMovieResource, layout.movieAtom);
    }
    if (error == noErr) {
        error = WriteAtom(file, write_steps::kWriteMovieData, layout.movieDataHeader);
    }
    if (error == noErr) {
        error = CopyMovieData(plan, file, progress);
    }
    if (error == noErr && !options.movieResourceFirst) {
        error = WriteAtom(file, write_steps::kWriteMovieResource, layout.movieAtom);
    }
    if (error == noErr && progress != nullptr) {
        error = progress->Update(plan.movieDataSize, plan.movieDataSize);
    }
    return error;
}

}  // namespace engine
