#include "platform/engine/files/save_plan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/engine/model/alias_records.h"

namespace engine {
namespace {

// Chunks of a flattened file hold at most half a second, as QuickTime interleaves, and never
// more than this many bytes unless one sample is larger.
constexpr uint64_t kLargestChunkBytes = 1 << 20;

constexpr uint32_t kSelfReferenceFlag = 1;

// What becomes of each data reference of the source media.
enum class Fate {
    copy,      // its samples go into the new file
    external,  // an alias to the file it names
    keep,      // written back as it was; its samples cannot be read
};

struct ReferenceFate {
    Fate fate = Fate::keep;
    std::string path;
};

ReferenceFate FateOf(const DataReference& reference, const SaveOptions& options,
                     const std::string& targetPath) {
    if (reference.kind == DataReference::Kind::memory || options.kind == SaveKind::flattened) {
        return {Fate::copy, {}};
    }
    if (reference.file == nullptr) {
        return {Fate::keep, {}};
    }
    // The file being replaced goes away, so what the movie reads from it moves into the new one.
    if (IsSameFile(reference.file->Path(), targetPath)) {
        return {Fate::copy, {}};
    }
    return {Fate::external, reference.file->Path()};
}

[[nodiscard]] bool IsReadable(const DataReference& reference) {
    return reference.kind == DataReference::Kind::memory || reference.file != nullptr;
}

OSType SelfReferenceType(const MediaRecord& media) {
    for (const DataReference& reference : media.dataReferences) {
        if (reference.kind == DataReference::Kind::self) {
            return reference.type;
        }
    }
    return AliasDataHandlerSubType;
}

// New entries: one alias per external file first (readers such as FFmpeg follow only the first
// usable ones), then the self-reference, then the entries kept as they were.
void PlanDataReferences(const MediaRecord& media, const std::vector<ReferenceFate>& fates,
                        const std::string& targetPath, bool alwaysSelf, TrackPlan* plan) {
    std::vector<std::string> externalPaths;
    bool needsSelf = alwaysSelf || media.dataReferences.empty();
    for (const ReferenceFate& fate : fates) {
        if (fate.fate == Fate::external && std::find(externalPaths.begin(), externalPaths.end(),
                                                     fate.path) == externalPaths.end()) {
            externalPaths.push_back(fate.path);
        }
        needsSelf = needsSelf || fate.fate == Fate::copy;
    }
    for (const SampleDescriptionEntry& description : media.sampleDescriptions) {
        needsSelf = needsSelf || description.dataReferenceIndex == 0 ||
                    description.dataReferenceIndex > media.dataReferences.size();
    }

    for (const std::string& path : externalPaths) {
        plan->dataReferences.push_back(
            {AliasDataHandlerSubType, 0, MakeAliasRecord(targetPath, path)});
    }
    const auto selfIndex = static_cast<uint16_t>(plan->dataReferences.size() + 1);
    if (needsSelf) {
        plan->dataReferences.push_back({SelfReferenceType(media), kSelfReferenceFlag, {}});
    }
    std::vector<uint16_t> newIndex(media.dataReferences.size(), selfIndex);
    for (std::size_t old = 0; old < fates.size(); ++old) {
        const ReferenceFate& fate = fates[old];
        if (fate.fate == Fate::external) {
            const auto position = std::find(externalPaths.begin(), externalPaths.end(), fate.path) -
                                  externalPaths.begin();
            newIndex[old] = static_cast<uint16_t>(position + 1);
        } else if (fate.fate == Fate::keep) {
            const DataReference& reference = media.dataReferences[old];
            plan->dataReferences.push_back({reference.type, reference.flags, reference.data});
            newIndex[old] = static_cast<uint16_t>(plan->dataReferences.size());
        }
    }
    for (const SampleDescriptionEntry& description : media.sampleDescriptions) {
        const uint32_t old = description.dataReferenceIndex;
        plan->descriptionDataReferences.push_back(
            old == 0 || old > newIndex.size() ? selfIndex : newIndex[old - 1]);
    }
}

void AddToSpans(const MediaSample& sample, std::vector<SourceSpan>* spans) {
    if (!spans->empty()) {
        SourceSpan& last = spans->back();
        if (last.dataReferenceIndex == sample.dataReferenceIndex &&
            last.offset + last.size == sample.offset) {
            last.size += sample.size;
            return;
        }
    }
    spans->push_back({sample.dataReferenceIndex, sample.offset, sample.size});
}

// Whether `sample` starts a new chunk after `chunk`.
bool StartsChunk(const MediaRecord& media, const SaveOptions& options, const PlannedChunk& chunk,
                 int64_t chunkDuration, uint32_t sourceChunk, const MediaSample& sample) {
    if (chunk.sampleCount == 0) {
        return true;
    }
    if (options.kind == SaveKind::movieResourceOnly) {
        return sample.chunk != sourceChunk;
    }
    return sample.descriptionIndex != chunk.descriptionIndex ||
           2 * (chunkDuration + int64_t{sample.duration}) > int64_t{media.timeScale} ||
           chunk.byteCount + sample.size > kLargestChunkBytes;
}

OSErr PlanChunks(const MediaRecord& media, const SaveOptions& options,
                 const std::vector<ReferenceFate>& fates, TrackPlan* plan) {
    if (media.samples.sampleCount == 0) {
        return noErr;
    }
    if (CheckSampleTable(media) != noErr) {
        return invalidSampleTable;
    }
    SampleCursor cursor(media);
    MediaSample sample;
    uint32_t sourceChunk = 0;
    int64_t chunkDuration = 0;
    uint32_t seen = 0;
    while (cursor.Next(&sample)) {
        ++seen;
        const uint32_t reference = sample.dataReferenceIndex;
        if (reference == 0 || reference > fates.size()) {
            return invalidSampleTable;
        }
        const bool copied = fates[reference - 1].fate == Fate::copy;
        if (copied && !IsReadable(media.dataReferences[reference - 1])) {
            return couldNotResolveDataRef;
        }
        if (plan->chunks.empty() ||
            StartsChunk(media, options, plan->chunks.back(), chunkDuration, sourceChunk, sample)) {
            PlannedChunk chunk;
            chunk.descriptionIndex = sample.descriptionIndex;
            chunk.decodeTime = sample.decodeTime;
            chunk.copied = copied;
            chunk.offset = copied ? 0 : sample.offset;
            plan->chunks.push_back(std::move(chunk));
            sourceChunk = sample.chunk;
            chunkDuration = 0;
        }
        PlannedChunk& chunk = plan->chunks.back();
        ++chunk.sampleCount;
        chunk.byteCount += sample.size;
        chunkDuration += sample.duration;
        if (chunk.copied) {
            AddToSpans(sample, &chunk.spans);
        }
    }
    if (seen != media.samples.sampleCount) {
        return invalidSampleTable;
    }
    return noErr;
}

OSErr PlanTrack(const TrackRecord& track, const SaveOptions& options, const std::string& targetPath,
                TrackPlan* plan) {
    const MediaRecord& media = *track.media;
    plan->track = &track;
    std::vector<ReferenceFate> fates;
    fates.reserve(media.dataReferences.size());
    for (const DataReference& reference : media.dataReferences) {
        fates.push_back(FateOf(reference, options, targetPath));
    }
    PlanDataReferences(media, fates, targetPath, options.kind == SaveKind::flattened, plan);
    return PlanChunks(media, options, fates, plan);
}

[[nodiscard]] long double SecondsOf(const TrackPlan& track, const PlannedChunk& chunk) {
    const TimeScale scale = track.track->media->timeScale;
    return scale > 0 ? static_cast<long double>(chunk.decodeTime) / scale : 0;
}

void PlanCopyOrder(const SaveOptions& options, SavePlan* plan) {
    for (std::size_t track = 0; track < plan->tracks.size(); ++track) {
        const std::vector<PlannedChunk>& chunks = plan->tracks[track].chunks;
        for (std::size_t chunk = 0; chunk < chunks.size(); ++chunk) {
            if (chunks[chunk].copied) {
                plan->copyOrder.push_back({track, chunk});
            }
        }
    }
    if (options.interleave) {
        // Chunks of all tracks in the order they play; a track's own chunks keep their order.
        std::stable_sort(plan->copyOrder.begin(), plan->copyOrder.end(),
                         [plan](const SavePlan::ChunkPlace& a, const SavePlan::ChunkPlace& b) {
                             const TrackPlan& first = plan->tracks[a.track];
                             const TrackPlan& second = plan->tracks[b.track];
                             return SecondsOf(first, first.chunks[a.chunk]) <
                                    SecondsOf(second, second.chunks[b.chunk]);
                         });
    }
    uint64_t offset = 0;
    for (const SavePlan::ChunkPlace& place : plan->copyOrder) {
        PlannedChunk& chunk = plan->tracks[place.track].chunks[place.chunk];
        chunk.offset = offset;
        offset += chunk.byteCount;
    }
    plan->movieDataSize = offset;
}

}  // namespace

bool IsSameFile(const std::string& first, const std::string& second) {
    if (first == second) {
        return true;
    }
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::u8path(first),
                                                  std::filesystem::u8path(second), error);
    return !error && same;
}

OSErr PlanSave(const MovieRecord& movie, const SaveOptions& options, const std::string& targetPath,
               SavePlan* plan) {
    *plan = SavePlan{};
    for (const auto& track : movie.tracks) {
        // A track without media holds nothing a file could play.
        if (track->media == nullptr ||
            (options.activeTracksOnly && (track->flags & kTrackEnabled) == 0)) {
            continue;
        }
        TrackPlan trackPlan;
        if (const OSErr error = PlanTrack(*track, options, targetPath, &trackPlan);
            error != noErr) {
            return error;
        }
        plan->tracks.push_back(std::move(trackPlan));
    }
    PlanCopyOrder(options, plan);
    return noErr;
}

}  // namespace engine
