#include "platform/engine/files/movie_atom_writers.h"

#include <algorithm>
#include <limits>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

constexpr Fixed kFixedOne = 0x10000;
constexpr std::size_t kDescriptionHeaderSize = 16;
constexpr std::size_t kHandlerComponentOffset = 12;
constexpr std::size_t kHandlerSubtypeOffset = 16;
constexpr std::size_t kDataReferenceIndexOffset = 14;

[[nodiscard]] uint32_t ClampToU32(int64_t value) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

[[nodiscard]] int32_t ClampToI32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

[[nodiscard]] bool NeedsVersion1(uint64_t creation, uint64_t modification, int64_t duration) {
    return NeedsSixtyFourBits(creation) || NeedsSixtyFourBits(modification) ||
           NeedsSixtyFourBits(static_cast<uint64_t>(std::max<int64_t>(duration, 0)));
}

// Dates and a duration, 32 bits each in version 0 and 64 in version 1, with `between` written
// between the dates and the duration (the time scale of mvhd and mdhd, the track ID of tkhd).
template <typename Between>
void WriteDatesAndDuration(AtomWriter& writer, bool version1, uint64_t creation,
                           uint64_t modification, int64_t duration, Between between) {
    if (version1) {
        writer.WriteU64(creation);
        writer.WriteU64(modification);
        between();
        writer.WriteU64(static_cast<uint64_t>(std::max<int64_t>(duration, 0)));
    } else {
        writer.WriteU32(static_cast<uint32_t>(creation));
        writer.WriteU32(static_cast<uint32_t>(modification));
        between();
        writer.WriteU32(ClampToU32(duration));
    }
}

void WriteMatrix(AtomWriter& writer, const Matrix& matrix) {
    for (const Fixed value : matrix) {
        writer.WriteI32(value);
    }
}

// Puts the atoms the reader kept unread back among a container's children: each goes after the
// last child of the type it followed, and those whose neighbour is not written go at the end.
class KeptAtoms {
  public:
    KeptAtoms(AtomWriter& writer, const OpaqueAtoms& atoms)
        : writer_(writer), atoms_(atoms), written_(atoms.size(), false) {
        WriteFollowing(0);
    }
    // Call after the last child of `type`.
    void WriteFollowing(OSType type) {
        for (std::size_t index = 0; index < atoms_.size(); ++index) {
            if (!written_[index] && atoms_[index].after == type) {
                Write(index);
            }
        }
    }
    void WriteRest() {
        for (std::size_t index = 0; index < atoms_.size(); ++index) {
            if (!written_[index]) {
                Write(index);
            }
        }
    }

  private:
    void Write(std::size_t index) {
        writer_.WriteKeptAtom(atoms_[index].bytes);
        written_[index] = true;
    }

    AtomWriter& writer_;
    const OpaqueAtoms& atoms_;
    std::vector<bool> written_;
};

void WriteUserData(AtomWriter& writer, const UserDataRecord* userData) {
    if (userData == nullptr || userData->items.empty()) {
        return;
    }
    ScopedAtom atom(writer, kUserDataAtom);
    for (const UserDataItem& item : userData->items) {
        ScopedAtom itemAtom(writer, item.type);
        writer.WriteBytes(item.bytes.data(), item.bytes.size());
    }
}

// ---- Movie header ----------------------------------------------------------------------------

int64_t WrittenDuration(const SavePlan& plan) {
    int64_t longest = 0;
    for (const TrackPlan& track : plan.tracks) {
        longest = std::max(longest, track.track->Duration());
    }
    return longest;
}

uint32_t NextTrackID(const MovieRecord& movie) {
    uint32_t next = std::max<uint32_t>(movie.nextTrackID, 1);
    for (const auto& track : movie.tracks) {
        if (track->id >= next && track->id < std::numeric_limits<uint32_t>::max()) {
            next = track->id + 1;
        }
    }
    return next;
}

void WriteMovieHeader(AtomWriter& writer, const MovieRecord& movie, const SavePlan& plan) {
    const int64_t duration = WrittenDuration(plan);
    const bool version1 = NeedsVersion1(movie.creationTime, movie.modificationTime, duration);
    ScopedAtom atom(writer, kMovieHeaderAtom, version1 ? 1 : 0, 0);
    WriteDatesAndDuration(writer, version1, movie.creationTime, movie.modificationTime, duration,
                          [&] { writer.WriteI32(movie.timeScale); });
    writer.WriteI32(movie.preferredRate);
    writer.WriteI16(movie.preferredVolume);
    writer.WriteZeros(10);
    WriteMatrix(writer, movie.matrix);
    writer.WriteI32(ClampToI32(movie.previewTime));
    writer.WriteI32(ClampToI32(movie.previewDuration));
    writer.WriteI32(ClampToI32(movie.posterTime));
    writer.WriteI32(ClampToI32(movie.selectionTime));
    writer.WriteI32(ClampToI32(movie.selectionDuration));
    writer.WriteI32(ClampToI32(MovieCurrentTime(movie)));
    writer.WriteU32(NextTrackID(movie));
}

// ---- Track -----------------------------------------------------------------------------------

void WriteTrackHeader(AtomWriter& writer, const TrackRecord& track) {
    const int64_t duration = track.Duration();
    const bool version1 = NeedsVersion1(track.creationTime, track.modificationTime, duration);
    // The file is a QuickTime movie file, whatever the movie was read from.
    ScopedAtom atom(writer, kTrackHeaderAtom, version1 ? 1 : 0,
                    QuickTimeTrackFlags(track) & 0xFFFFFF);
    // The track ID and a reserved word come between the dates and the duration.
    WriteDatesAndDuration(writer, version1, track.creationTime, track.modificationTime, duration,
                          [&] {
                              writer.WriteU32(track.id);
                              writer.WriteU32(0);
                          });
    writer.WriteZeros(8);
    writer.WriteI16(track.layer);
    writer.WriteI16(track.alternateGroup);
    writer.WriteI16(track.volume);
    writer.WriteU16(0);
    WriteMatrix(writer, track.matrix);
    writer.WriteI32(track.width);
    writer.WriteI32(track.height);
}

// Without an edit list a reader maps the media 1:1 from time 0; a track that does just that and
// had no list is written without one.
bool NeedsEditList(const TrackRecord& track, TimeScale movieScale) {
    if (track.hadEditList || track.edits.size() != 1) {
        return track.hadEditList || !track.edits.empty() ||
               (track.media != nullptr && track.media->samples.sampleCount > 0);
    }
    const EditListEntry& edit = track.edits.front();
    const int64_t mediaDuration =
        track.media == nullptr
            ? 0
            : ConvertTime(track.media->duration, track.media->timeScale, movieScale);
    return edit.mediaTime != 0 || edit.mediaRate != kFixedOne ||
           edit.trackDuration != mediaDuration;
}

void WriteEdits(AtomWriter& writer, const TrackRecord& track) {
    ScopedAtom edits(writer, kEditsAtom);
    KeptAtoms kept(writer, track.editsOpaqueAtoms);
    const bool version1 =
        std::any_of(track.edits.begin(), track.edits.end(), [](const EditListEntry& edit) {
            return NeedsSixtyFourBits(edit.trackDuration) || NeedsSixtyFourBits(edit.mediaTime);
        });
    {
        ScopedAtom list(writer, kEditListAtom, version1 ? 1 : 0, 0);
        writer.WriteU32(static_cast<uint32_t>(track.edits.size()));
        for (const EditListEntry& edit : track.edits) {
            if (version1) {
                writer.WriteI64(edit.trackDuration);
                writer.WriteI64(edit.mediaTime);
            } else {
                writer.WriteU32(ClampToU32(edit.trackDuration));
                writer.WriteI32(ClampToI32(edit.mediaTime));
            }
            writer.WriteI32(edit.mediaRate);
        }
    }
    kept.WriteFollowing(kEditListAtom);
    kept.WriteRest();
}

// ---- Media -----------------------------------------------------------------------------------

void WriteMediaHeader(AtomWriter& writer, const MediaRecord& media) {
    const bool version1 = NeedsVersion1(media.creationTime, media.modificationTime, media.duration);
    ScopedAtom atom(writer, kMediaHeaderAtom, version1 ? 1 : 0, 0);
    WriteDatesAndDuration(writer, version1, media.creationTime, media.modificationTime,
                          media.duration, [&] { writer.WriteI32(media.timeScale); });
    writer.WriteU16(media.language);
    writer.WriteU16(media.quality);
}

void WriteHandler(AtomWriter& writer, OSType component, OSType subtype, OSType manufacturer,
                  uint32_t flags, uint32_t flagsMask, std::string_view name) {
    ScopedAtom atom(writer, kHandlerAtom, 0, 0);
    writer.WriteFourCharCode(component);
    writer.WriteFourCharCode(subtype);
    writer.WriteFourCharCode(manufacturer);
    writer.WriteU32(flags);
    writer.WriteU32(flagsMask);
    // QuickTime files hold the name as a Pascal string.
    writer.WritePascalString(name);
}

void WriteDataReferences(AtomWriter& writer, const TrackPlan& plan) {
    ScopedAtom atom(writer, kDataReferencesAtom, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(plan.dataReferences.size()));
    for (const PlannedDataReference& reference : plan.dataReferences) {
        ScopedAtom entry(writer, reference.type, 0, reference.flags);
        writer.WriteBytes(reference.data.data(), reference.data.size());
    }
}

void WriteDataInformation(AtomWriter& writer, const MediaRecord& media, const TrackPlan& plan) {
    ScopedAtom atom(writer, kDataInformationAtom);
    KeptAtoms kept(writer, media.dinfOpaqueAtoms);
    WriteDataReferences(writer, plan);
    kept.WriteFollowing(kDataReferencesAtom);
    kept.WriteRest();
}

void WriteSampleDescriptions(AtomWriter& writer, const MediaRecord& media, const TrackPlan& plan) {
    ScopedAtom atom(writer, kSampleDescriptionsAtom, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(media.sampleDescriptions.size()));
    for (std::size_t index = 0; index < media.sampleDescriptions.size(); ++index) {
        const SampleDescriptionEntry& description = media.sampleDescriptions[index];
        // The entry's own size word and data-reference index are rewritten; the rest is kept.
        const std::size_t start = writer.BeginAtom(description.format);
        if (description.bytes.size() >= kDescriptionHeaderSize) {
            writer.WriteBytes(description.bytes.data() + 8, kDataReferenceIndexOffset - 8);
        } else {
            writer.WriteZeros(kDataReferenceIndexOffset - 8);
        }
        writer.WriteU16(plan.descriptionDataReferences[index]);
        if (description.bytes.size() > kDescriptionHeaderSize) {
            writer.WriteBytes(description.bytes.data() + kDescriptionHeaderSize,
                              description.bytes.size() - kDescriptionHeaderSize);
        }
        writer.EndAtom(start);
    }
}

void WriteTimeToSample(AtomWriter& writer, const SampleTable& table) {
    ScopedAtom atom(writer, kTimeToSampleAtom, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(table.timeToSample.size()));
    for (const TimeToSampleRun& run : table.timeToSample) {
        writer.WriteU32(run.sampleCount);
        writer.WriteU32(run.sampleDuration);
    }
}

void WriteCompositionOffsets(AtomWriter& writer, const SampleTable& table) {
    if (table.compositionOffsets.empty()) {
        return;
    }
    ScopedAtom atom(writer, kCompositionOffsetsAtom, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(table.compositionOffsets.size()));
    for (const CompositionOffsetRun& run : table.compositionOffsets) {
        writer.WriteU32(run.sampleCount);
        writer.WriteI32(run.offset);
    }
}

// stss and stps.
void WriteSampleNumbers(AtomWriter& writer, OSType type, const std::vector<uint32_t>& numbers) {
    ScopedAtom atom(writer, type, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(numbers.size()));
    for (const uint32_t number : numbers) {
        writer.WriteU32(number);
    }
}

void WriteSampleToChunk(AtomWriter& writer, const TrackPlan& plan) {
    std::vector<SampleToChunkRun> runs;
    for (std::size_t index = 0; index < plan.chunks.size(); ++index) {
        const PlannedChunk& chunk = plan.chunks[index];
        if (runs.empty() || runs.back().samplesPerChunk != chunk.sampleCount ||
            runs.back().descriptionIndex != chunk.descriptionIndex) {
            runs.push_back(
                {static_cast<uint32_t>(index + 1), chunk.sampleCount, chunk.descriptionIndex});
        }
    }
    ScopedAtom atom(writer, kSampleToChunkAtom, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(runs.size()));
    for (const SampleToChunkRun& run : runs) {
        writer.WriteU32(run.firstChunk);
        writer.WriteU32(run.samplesPerChunk);
        writer.WriteU32(run.descriptionIndex);
    }
}

void WriteSampleSizes(AtomWriter& writer, const SampleTable& table) {
    ScopedAtom atom(writer, kSampleSizesAtom, 0, 0);
    writer.WriteU32(table.uniformSampleSize);
    writer.WriteU32(table.sampleCount);
    if (table.uniformSampleSize == 0) {
        for (const uint32_t size : table.sampleSizes) {
            writer.WriteU32(size);
        }
    }
}

// 32-bit offsets unless one of the track's chunks lies past 4 GB.
OSType WriteChunkOffsets(AtomWriter& writer, const TrackPlan& plan, uint64_t movieDataStart) {
    std::vector<uint64_t> offsets;
    offsets.reserve(plan.chunks.size());
    for (const PlannedChunk& chunk : plan.chunks) {
        offsets.push_back(chunk.copied ? movieDataStart + chunk.offset : chunk.offset);
    }
    const bool wide = std::any_of(offsets.begin(), offsets.end(),
                                  [](uint64_t offset) { return NeedsSixtyFourBits(offset); });
    const OSType type = wide ? kChunkOffsets64Atom : kChunkOffsetsAtom;
    ScopedAtom atom(writer, type, 0, 0);
    writer.WriteU32(static_cast<uint32_t>(offsets.size()));
    for (const uint64_t offset : offsets) {
        if (wide) {
            writer.WriteU64(offset);
        } else {
            writer.WriteU32(static_cast<uint32_t>(offset));
        }
    }
    return type;
}

void WriteSampleTable(AtomWriter& writer, const MediaRecord& media, const TrackPlan& plan,
                      uint64_t movieDataStart) {
    const SampleTable& table = media.samples;
    ScopedAtom atom(writer, kSampleTableAtom);
    KeptAtoms kept(writer, table.opaqueAtoms);
    WriteSampleDescriptions(writer, media, plan);
    kept.WriteFollowing(kSampleDescriptionsAtom);
    WriteTimeToSample(writer, table);
    kept.WriteFollowing(kTimeToSampleAtom);
    WriteCompositionOffsets(writer, table);
    if (!table.compositionOffsets.empty()) {
        kept.WriteFollowing(kCompositionOffsetsAtom);
    }
    if (table.syncSamples) {
        WriteSampleNumbers(writer, kSyncSamplesAtom, *table.syncSamples);
        kept.WriteFollowing(kSyncSamplesAtom);
    }
    if (!table.partialSyncSamples.empty()) {
        WriteSampleNumbers(writer, kPartialSyncSamplesAtom, table.partialSyncSamples);
        kept.WriteFollowing(kPartialSyncSamplesAtom);
    }
    WriteSampleToChunk(writer, plan);
    kept.WriteFollowing(kSampleToChunkAtom);
    WriteSampleSizes(writer, table);
    kept.WriteFollowing(kSampleSizesAtom);
    kept.WriteFollowing(WriteChunkOffsets(writer, plan, movieDataStart));
    kept.WriteRest();
}

OSType AtomTypeOf(const std::vector<uint8_t>& atom) {
    return atom.size() < 8 ? 0 : BigEndian32(atom.data() + 4);
}

// The data handler's hdlr names the kind of data reference it reads; a save that turns the
// references into aliases names the alias handler there too.
std::vector<uint8_t> DataHandlerFor(const MediaRecord& media, const TrackPlan& plan) {
    std::vector<uint8_t> atom = media.dataHandlerAtom;
    if (atom.size() >= kHandlerSubtypeOffset + 4 && !plan.dataReferences.empty() &&
        BigEndian32(atom.data() + kHandlerComponentOffset) == kDataHandlerComponent) {
        PutBigEndian32(atom.data() + kHandlerSubtypeOffset, plan.dataReferences.front().type);
    }
    return atom;
}

void WriteMediaInformation(AtomWriter& writer, const MediaRecord& media, const TrackPlan& plan,
                           uint64_t movieDataStart) {
    ScopedAtom atom(writer, kMediaInformationAtom);
    KeptAtoms kept(writer, media.minfOpaqueAtoms);
    const std::vector<uint8_t> header = media.mediaInformationHeader.empty()
                                            ? DefaultMediaInformationHeader(media.handlerType)
                                            : media.mediaInformationHeader;
    writer.WriteKeptAtom(header);
    kept.WriteFollowing(AtomTypeOf(header));
    if (media.dataHandlerAtom.empty()) {
        const OSType subtype = plan.dataReferences.empty() ? AliasDataHandlerSubType
                                                           : plan.dataReferences.front().type;
        WriteHandler(writer, kDataHandlerComponent, subtype, 0, 0, 0, "Data Handler");
    } else {
        writer.WriteKeptAtom(DataHandlerFor(media, plan));
    }
    kept.WriteFollowing(kHandlerAtom);
    WriteDataInformation(writer, media, plan);
    kept.WriteFollowing(kDataInformationAtom);
    WriteSampleTable(writer, media, plan, movieDataStart);
    kept.WriteFollowing(kSampleTableAtom);
    kept.WriteRest();
}

void WriteMedia(AtomWriter& writer, const MediaRecord& media, const TrackPlan& plan,
                uint64_t movieDataStart) {
    ScopedAtom atom(writer, kMediaAtom);
    KeptAtoms kept(writer, media.mdiaOpaqueAtoms);
    WriteMediaHeader(writer, media);
    kept.WriteFollowing(kMediaHeaderAtom);
    WriteHandler(writer, kMediaHandlerComponent, media.handlerType, media.handlerManufacturer,
                 media.handlerFlags, media.handlerFlagsMask, media.handlerName);
    kept.WriteFollowing(kHandlerAtom);
    WriteMediaInformation(writer, media, plan, movieDataStart);
    kept.WriteFollowing(kMediaInformationAtom);
    kept.WriteRest();
}

void WriteTrack(AtomWriter& writer, const TrackPlan& plan, TimeScale movieScale,
                uint64_t movieDataStart) {
    const TrackRecord& track = *plan.track;
    ScopedAtom atom(writer, kTrackAtom);
    KeptAtoms kept(writer, track.opaqueAtoms);
    WriteTrackHeader(writer, track);
    kept.WriteFollowing(kTrackHeaderAtom);
    if (NeedsEditList(track, movieScale)) {
        WriteEdits(writer, track);
        kept.WriteFollowing(kEditsAtom);
    }
    WriteMedia(writer, *track.media, plan, movieDataStart);
    kept.WriteFollowing(kMediaAtom);
    if (track.userData != nullptr && !track.userData->items.empty()) {
        WriteUserData(writer, track.userData.get());
        kept.WriteFollowing(kUserDataAtom);
    }
    kept.WriteRest();
}

}  // namespace

OSErr BuildMovieAtom(const MovieRecord& movie, const SavePlan& plan, uint64_t movieDataStart,
                     std::vector<uint8_t>* movieAtom) {
    AtomWriter writer;
    {
        ScopedAtom atom(writer, kMovieAtom);
        KeptAtoms kept(writer, movie.opaqueAtoms);
        WriteMovieHeader(writer, movie, plan);
        kept.WriteFollowing(kMovieHeaderAtom);
        for (const TrackPlan& track : plan.tracks) {
            WriteTrack(writer, track, movie.timeScale, movieDataStart);
        }
        if (!plan.tracks.empty()) {
            kept.WriteFollowing(kTrackAtom);
        }
        if (movie.userData != nullptr && !movie.userData->items.empty()) {
            WriteUserData(writer, movie.userData.get());
            kept.WriteFollowing(kUserDataAtom);
        }
        kept.WriteRest();
    }
    if (writer.Failed()) {
        return memFullErr;
    }
    *movieAtom = writer.TakeBytes();
    return noErr;
}

}  // namespace engine
