#include "platform/engine/model/editing.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/model/alias_records.h"
#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

constexpr int64_t kFixedOne = 0x10000;

bool IsEmptyEdit(const EditListEntry& edit) {
    return edit.mediaTime < 0;
}

void MergeNeighbouringEmptyEdits(std::vector<EditListEntry>& edits) {
    const auto merged =
        std::unique(edits.begin(), edits.end(), [](EditListEntry& kept, const EditListEntry& next) {
            if (!IsEmptyEdit(kept) || !IsEmptyEdit(next)) {
                return false;
            }
            kept.trackDuration += next.trackDuration;
            return true;
        });
    edits.erase(merged, edits.end());
}

// `boundary` of the source's time, rounded to the nearest unit of the target's.
int64_t MapBoundary(int64_t boundary, const TimeMapping& mapping) {
    const int64_t doubled =
        MultiplyDivide(2 * boundary, mapping.targetLength, mapping.sourceLength);
    return mapping.start + (doubled + 1) / 2;
}

// The rate at which `newDuration` target units play what `edit` played over its own duration.
// A dwell holds its one frame however long it lasts, and stays one.
[[nodiscard]] bool MappedRate(const EditListEntry& edit, int64_t newDuration,
                              const TimeMapping& mapping, Fixed* rate) {
    if (edit.mediaRate == 0) {
        *rate = 0;
        return true;
    }
    constexpr int64_t kLargestTime = std::numeric_limits<TimeValue>::max();
    if (edit.trackDuration > kLargestTime || newDuration > kLargestTime) {
        return false;
    }
    const int64_t mapped = MultiplyDivide(edit.mediaRate, edit.trackDuration * mapping.targetScale,
                                          int64_t{mapping.sourceScale} * newDuration);
    if (mapped < 1 || mapped > std::numeric_limits<Fixed>::max()) {
        return false;
    }
    *rate = static_cast<Fixed>(mapped);
    return true;
}

// Samples that lived with the source movie's file are named by path from the copy, which lives
// in another movie (and maybe, once saved, in another file).
void NameSelfReference(DataReference& reference, const MovieRecord& source,
                       const MovieRecord& destination) {
    if (reference.kind != DataReference::Kind::self) {
        return;
    }
    const std::string path = reference.file != nullptr ? reference.file->Path()
                             : reference.path.empty()  ? source.filePath
                                                       : reference.path;
    reference.kind = DataReference::Kind::alias;
    reference.type = AliasDataHandlerSubType;
    reference.flags = 0;
    reference.data = MakeAliasRecord(destination.filePath, path);
    reference.path = path;
}

void CopyMediaInto(MediaRecord& copy, const MediaRecord& media, const MovieRecord& source,
                   const MovieRecord& destination) {
    copy.timeScale = media.timeScale;
    copy.duration = media.duration;
    copy.language = media.language;
    copy.quality = media.quality;
    copy.creationTime = media.creationTime;
    copy.modificationTime = media.modificationTime;
    copy.handlerType = media.handlerType;
    copy.handlerManufacturer = media.handlerManufacturer;
    copy.handlerFlags = media.handlerFlags;
    copy.handlerFlagsMask = media.handlerFlagsMask;
    copy.handlerName = media.handlerName;
    copy.mediaInformationHeader = media.mediaInformationHeader;
    copy.dataHandlerAtom = media.dataHandlerAtom;
    copy.sampleDescriptions = media.sampleDescriptions;
    copy.dataReferences = media.dataReferences;
    for (DataReference& reference : copy.dataReferences) {
        NameSelfReference(reference, source, destination);
    }
    copy.samples = media.samples;
    copy.mdiaOpaqueAtoms = media.mdiaOpaqueAtoms;
    copy.minfOpaqueAtoms = media.minfOpaqueAtoms;
    copy.dinfOpaqueAtoms = media.dinfOpaqueAtoms;
}

}  // namespace

int64_t MediaTimeInto(const EditListEntry& edit, int64_t offset, TimeScale movieScale,
                      TimeScale mediaScale) {
    return edit.mediaTime +
           MultiplyDivide(offset * edit.mediaRate, mediaScale, int64_t{movieScale} * kFixedOne);
}

std::optional<int64_t> TrackMediaTimeAt(const TrackRecord& track, int64_t time,
                                        TimeScale movieScale) {
    if (track.media == nullptr) {
        return std::nullopt;
    }
    int64_t start = 0;
    for (const EditListEntry& edit : track.edits) {
        if (time < start + edit.trackDuration) {
            if (edit.mediaTime < 0) {
                return std::nullopt;
            }
            return MediaTimeInto(edit, time - start, movieScale, track.media->timeScale);
        }
        start += edit.trackDuration;
    }
    return std::nullopt;
}

std::size_t SplitEditsAt(std::vector<EditListEntry>& edits, int64_t time, TimeScale movieScale,
                         TimeScale mediaScale) {
    int64_t start = 0;
    for (std::size_t index = 0; index < edits.size(); ++index) {
        const EditListEntry edit = edits[index];
        if (time == start) {
            return index;
        }
        if (time < start + edit.trackDuration) {
            const int64_t before = time - start;
            EditListEntry later = edit;
            later.trackDuration = edit.trackDuration - before;
            if (!IsEmptyEdit(edit)) {
                later.mediaTime = MediaTimeInto(edit, before, movieScale, mediaScale);
            }
            edits[index].trackDuration = before;
            edits.insert(edits.begin() + static_cast<std::ptrdiff_t>(index) + 1, later);
            return index + 1;
        }
        start += edit.trackDuration;
    }
    return edits.size();
}

void RemoveEditSpan(std::vector<EditListEntry>& edits, int64_t start, int64_t duration,
                    TimeScale movieScale, TimeScale mediaScale) {
    const std::size_t first = SplitEditsAt(edits, start, movieScale, mediaScale);
    const std::size_t end = SplitEditsAt(edits, start + duration, movieScale, mediaScale);
    edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(first),
                edits.begin() + static_cast<std::ptrdiff_t>(end));
    MergeNeighbouringEmptyEdits(edits);
    DropTrailingEmptyEdits(edits);
}

void DropTrailingEmptyEdits(std::vector<EditListEntry>& edits) {
    while (!edits.empty() && IsEmptyEdit(edits.back())) {
        edits.pop_back();
    }
}

OSErr MapEdits(const std::vector<EditListEntry>& source, const TimeMapping& mapping,
               std::vector<EditListEntry>* edits) {
    std::vector<EditListEntry> mapped;
    if (mapping.start > 0) {
        mapped.push_back({mapping.start, -1, static_cast<Fixed>(kFixedOne)});
    }
    int64_t sourceBoundary = 0;
    int64_t targetBoundary = mapping.start;
    for (const EditListEntry& edit : source) {
        sourceBoundary += edit.trackDuration;
        const int64_t nextBoundary = MapBoundary(sourceBoundary, mapping);
        const int64_t duration = nextBoundary - targetBoundary;
        targetBoundary = nextBoundary;
        if (duration <= 0) {
            continue;
        }
        EditListEntry entry = edit;
        entry.trackDuration = duration;
        if (!IsEmptyEdit(edit) && !MappedRate(edit, duration, mapping, &entry.mediaRate)) {
            return invalidDuration;
        }
        mapped.push_back(entry);
    }
    MergeNeighbouringEmptyEdits(mapped);
    DropTrailingEmptyEdits(mapped);
    edits->swap(mapped);
    return noErr;
}

bool PlaysMedia(const std::vector<EditListEntry>& edits) {
    return std::any_of(edits.begin(), edits.end(), [](const EditListEntry& edit) {
        return !IsEmptyEdit(edit) && edit.trackDuration > 0;
    });
}

std::unique_ptr<TrackRecord> CopyTrackInto(MovieRecord& destination, const TrackRecord& source) {
    auto copy = std::make_unique<TrackRecord>(&destination, TakeTrackID(destination));
    // The flags keep their meaning in the movie the copy joins.
    copy->flags =
        destination.majorBrand == kQuickTimeBrand ? QuickTimeTrackFlags(source) : source.flags;
    copy->creationTime = copy->modificationTime = CurrentMacintoshTime();
    copy->layer = source.layer;
    copy->alternateGroup = source.alternateGroup;
    copy->volume = source.volume;
    copy->matrix = source.matrix;
    copy->width = source.width;
    copy->height = source.height;
    copy->hadEditList = true;
    copy->userData->items = source.userData->items;
    // Track references name tracks of the source movie by ID, which mean others here.
    for (const OpaqueAtom& atom : source.opaqueAtoms) {
        if (atom.type != kTrackReferenceAtom) {
            copy->opaqueAtoms.push_back(atom);
        }
    }
    copy->editsOpaqueAtoms = source.editsOpaqueAtoms;
    if (source.media != nullptr) {
        copy->media = std::make_unique<MediaRecord>(copy.get());
        CopyMediaInto(*copy->media, *source.media, *source.movie, destination);
    }
    return copy;
}

}  // namespace engine
