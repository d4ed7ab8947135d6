// What a save writes, worked out before a byte is written: the tracks, each media's new data
// references, and its chunks, those copied into the new file's movie data and those left where
// they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/model/movie_model.h"

namespace engine {

enum class SaveKind {
    // The movie resource, with data references to the media where it is; only media held in
    // memory, or in the file being replaced, is copied into the new file.
    movieResourceOnly,
    // Every sample copied into the new file, which refers only to itself.
    flattened,
};

struct SaveOptions {
    SaveKind kind = SaveKind::flattened;
    bool activeTracksOnly = false;
    bool interleave = true;
    bool movieResourceFirst = false;
    bool compressMovieResource = false;  // the moov written as a zlib cmov
};

// A dref entry as it is written.
struct PlannedDataReference {
    OSType type = AliasDataHandlerSubType;
    uint32_t flags = 0;
    std::vector<uint8_t> data;
};

// Bytes of a chunk's samples at one place in the source media.
struct SourceSpan {
    uint32_t dataReferenceIndex = 1;  // 1-based, into the source media's data references
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct PlannedChunk {
    uint32_t sampleCount = 0;
    uint32_t descriptionIndex = 1;
    int64_t decodeTime = 0;  // of its first sample, in the media's scale
    bool copied = false;
    // Copied: where the chunk goes within the new movie data, counted from its first byte.
    // Left in place: its offset in its file.
    uint64_t offset = 0;
    uint64_t byteCount = 0;
    std::vector<SourceSpan> spans;  // copied only
};

struct TrackPlan {
    const TrackRecord* track = nullptr;
    std::vector<PlannedDataReference> dataReferences;
    // The new data reference index of each sample description, in description order.
    std::vector<uint16_t> descriptionDataReferences;
    std::vector<PlannedChunk> chunks;
};

struct SavePlan {
    std::vector<TrackPlan> tracks;
    // Copied chunks in the order they are written: (track, chunk) indices into `tracks`.
    struct ChunkPlace {
        std::size_t track;
        std::size_t chunk;
    };
    std::vector<ChunkPlace> copyOrder;
    uint64_t movieDataSize = 0;  // the copied bytes, without the mdat header
};

// Works out the save of `movie` into a file whose final path is `targetPath`. Gives
// couldNotResolveDataRef when a flattened save meets samples it cannot read, invalidSampleTable
// for tables the engine cannot follow. Throws std::bad_alloc.
[[nodiscard]] OSErr PlanSave(const MovieRecord& movie, const SaveOptions& options,
                             const std::string& targetPath, SavePlan* plan);

// True when the two paths name one file (the same path, or the same file reached two ways).
[[nodiscard]] bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace engine
