// The readers of movie fragments: mvex with each track's trex defaults inside the moov, then each
// moof at the top level of the file, whose trafs' runs of samples join their tracks' sample
// tables. A fragment is read whole before any of its samples join, so a damaged one adds none.
#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include "platform/engine/files/compressed_movie.h"
#include "platform/engine/files/movie_atom_reading.h"

namespace engine {
namespace {

// Sample flags: a sample that is not a sync sample, or one that depends on others, is no place
// to start decoding.
constexpr uint32_t kSampleIsNotSync = 0x00010000;
constexpr uint32_t kSampleDependsMask = 0x03000000;
constexpr uint32_t kSampleDependsOnOthers = 0x01000000;

// tfhd flags.
enum : uint32_t {
    kBaseDataOffsetPresent = 0x1,
    kDescriptionIndexPresent = 0x2,
    kDefaultDurationPresent = 0x8,
    kDefaultSizePresent = 0x10,
    kDefaultFlagsPresent = 0x20,
    kDefaultBaseIsMovieFragment = 0x20000,
};

// trun flags.
enum : uint32_t {
    kDataOffsetPresent = 0x1,
    kFirstSampleFlagsPresent = 0x4,
    kSampleDurationPresent = 0x100,
    kSampleSizePresent = 0x200,
    kSampleFlagsPresent = 0x400,
    kSampleCompositionOffsetPresent = 0x800,
};

struct FragmentSample {
    uint32_t duration = 0;
    uint32_t size = 0;
    int32_t compositionOffset = 0;
    bool sync = true;
};

// One trun's samples, stored one after the other: a chunk of its track.
struct PendingRun {
    TrackRecord* track = nullptr;
    uint32_t descriptionIndex = 1;
    uint64_t dataOffset = 0;
    std::optional<uint64_t> decodeTime;  // the traf's tfdt, on its first run
    std::vector<FragmentSample> samples;
};

[[nodiscard]] bool IsSyncSample(uint32_t flags) {
    return (flags & kSampleIsNotSync) == 0 &&
           (flags & kSampleDependsMask) != kSampleDependsOnOthers;
}

}  // namespace

struct MovieFragmentReadState {
    const MovieFragmentSource* source = nullptr;
    uint64_t start = 0;  // the moof's offset in the file
    bool sawHeader = false;
    uint32_t sequenceNumber = 0;
    int trackFragmentsRead = 0;
    uint64_t previousTrackDataEnd = 0;  // where a traf's data starts when nothing else says
    std::vector<PendingRun> runs;

    // The traf being read; a null track is one the moov does not have, whose runs are skipped.
    bool sawTrackHeader = false;
    TrackRecord* track = nullptr;
    uint32_t descriptionIndex = 1;
    uint32_t defaultDuration = 0;
    uint32_t defaultSize = 0;
    uint32_t defaultFlags = 0;
    uint64_t baseDataOffset = 0;
    uint64_t nextDataOffset = 0;  // where a run without a data offset starts
    std::optional<uint64_t> decodeTime;
    bool trackFragmentHasRuns = false;
};

namespace {

// ---- mvex ----------------------------------------------------------------------------------

OSErr ReadTrackExtends(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    (void)ReadFullAtomHead(reader);
    TrackExtends defaults;
    defaults.trackID = reader.U32();
    defaults.descriptionIndex = reader.U32();
    defaults.duration = reader.U32();
    defaults.size = reader.U32();
    defaults.flags = reader.U32();
    if (reader.Failed()) {
        return badPublicMovieAtom;
    }
    state.trackExtends.push_back(defaults);
    return noErr;
}

const TrackExtends* FindTrackExtends(const MovieReadState& state, uint32_t trackID) {
    const auto found =
        std::find_if(state.trackExtends.begin(), state.trackExtends.end(),
                     [trackID](const TrackExtends& entry) { return entry.trackID == trackID; });
    return found == state.trackExtends.end() ? nullptr : &*found;
}

// ---- moof ----------------------------------------------------------------------------------

OSErr ReadMovieFragmentHeader(MovieReadState& state, const Atom& atom) {
    MovieFragmentReadState& fragment = *state.fragment;
    FieldReader reader(atom);
    (void)ReadFullAtomHead(reader);
    fragment.sequenceNumber = reader.U32();
    if (reader.Failed() || fragment.sawHeader) {
        return badPublicMovieAtom;
    }
    fragment.sawHeader = true;
    return noErr;
}

OSErr ReadTrackFragment(MovieReadState& state, const Atom& atom) {
    MovieFragmentReadState& fragment = *state.fragment;
    fragment.sawTrackHeader = false;
    fragment.track = nullptr;
    fragment.decodeTime.reset();
    fragment.trackFragmentHasRuns = false;
    OpaqueAtoms ignored;  // sample groups and auxiliary information describe nothing kept here
    if (const OSErr error = ReadChildren(state, AtomContext::trackFragment, atom, &ignored);
        error != noErr) {
        return error;
    }
    if (!fragment.sawTrackHeader) {
        return badPublicMovieAtom;
    }
    ++fragment.trackFragmentsRead;
    fragment.previousTrackDataEnd = fragment.nextDataOffset;
    return noErr;
}

// The base data offset: given, or the moof's start, or where the previous traf's data ended.
uint64_t DefaultBaseDataOffset(const MovieFragmentReadState& fragment, uint32_t flags) {
    if ((flags & kDefaultBaseIsMovieFragment) != 0 || fragment.trackFragmentsRead == 0) {
        return fragment.start;
    }
    return fragment.previousTrackDataEnd;
}

OSErr ReadTrackFragmentHeader(MovieReadState& state, const Atom& atom) {
    MovieFragmentReadState& fragment = *state.fragment;
    FieldReader reader(atom);
    const uint32_t flags = ReadFullAtomHead(reader).flags;
    const uint32_t trackID = reader.U32();
    const TrackExtends* defaults = FindTrackExtends(state, trackID);
    const TrackExtends none;
    const TrackExtends& trackDefaults = defaults != nullptr ? *defaults : none;
    const uint64_t base = (flags & kBaseDataOffsetPresent) != 0
                              ? reader.U64()
                              : DefaultBaseDataOffset(fragment, flags);
    const auto field = [&reader, flags](uint32_t present, uint32_t otherwise) {
        return (flags & present) != 0 ? reader.U32() : otherwise;
    };
    fragment.descriptionIndex = field(kDescriptionIndexPresent, trackDefaults.descriptionIndex);
    fragment.defaultDuration = field(kDefaultDurationPresent, trackDefaults.duration);
    fragment.defaultSize = field(kDefaultSizePresent, trackDefaults.size);
    fragment.defaultFlags = field(kDefaultFlagsPresent, trackDefaults.flags);
    if (reader.Failed() || fragment.sawTrackHeader) {
        return badPublicMovieAtom;
    }
    fragment.sawTrackHeader = true;
    fragment.track = FindTrackByID(*state.movie, trackID);
    fragment.baseDataOffset = base;
    fragment.nextDataOffset = base;
    return noErr;
}

OSErr ReadTrackFragmentDecodeTime(MovieReadState& state, const Atom& atom) {
    MovieFragmentReadState& fragment = *state.fragment;
    FieldReader reader(atom);
    const uint8_t version = ReadFullAtomHead(reader).version;
    const uint64_t decodeTime = version == 1 ? reader.U64() : reader.U32();
    if (reader.Failed() || version > 1 || !fragment.sawTrackHeader ||
        fragment.trackFragmentHasRuns ||
        decodeTime > uint64_t{std::numeric_limits<int64_t>::max()}) {
        return badPublicMovieAtom;
    }
    fragment.decodeTime = decodeTime;
    return noErr;
}

// The mdat payload that holds `size` bytes from `offset`, or null.
const FileSpan* MediaDataHolding(const MovieFragmentSource& source, uint64_t offset,
                                 uint64_t size) {
    for (const FileSpan& span : source.mediaData) {
        if (offset >= span.offset && offset - span.offset <= span.size &&
            size <= span.size - (offset - span.offset)) {
            return &span;
        }
    }
    return nullptr;
}

uint64_t LargestMediaData(const MovieFragmentSource& source) {
    uint64_t largest = 0;
    for (const FileSpan& span : source.mediaData) {
        largest = std::max(largest, span.size);
    }
    return largest;
}

// The samples the fragment being read has already given `track`.
uint64_t PendingSampleCount(const MovieFragmentReadState& fragment, const TrackRecord* track) {
    uint64_t count = 0;
    for (const PendingRun& run : fragment.runs) {
        if (run.track == track) {
            count += run.samples.size();
        }
    }
    return count;
}

// Where the run's data starts: the base data offset moved by a signed offset, or where the
// traf's previous run ended.
bool RunDataOffset(const MovieFragmentReadState& fragment, bool present, int32_t offset,
                   uint64_t* start) {
    if (!present) {
        *start = fragment.nextDataOffset;
        return true;
    }
    const uint64_t base = fragment.baseDataOffset;
    const uint64_t magnitude = offset < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{offset})
                                          : static_cast<uint64_t>(offset);
    if (offset < 0 ? magnitude > base : magnitude > std::numeric_limits<uint64_t>::max() - base) {
        return false;
    }
    *start = offset < 0 ? base - magnitude : base + magnitude;
    return true;
}

OSErr ReadTrackRun(MovieReadState& state, const Atom& atom) {
    MovieFragmentReadState& fragment = *state.fragment;
    if (!fragment.sawTrackHeader) {
        return badPublicMovieAtom;
    }
    if (fragment.track == nullptr) {
        return noErr;
    }
    FieldReader reader(atom);
    const FullAtomHead head = ReadFullAtomHead(reader);
    const uint32_t count = reader.U32();
    const int32_t dataOffset = (head.flags & kDataOffsetPresent) != 0 ? reader.I32() : 0;
    const bool firstFlagsPresent = (head.flags & kFirstSampleFlagsPresent) != 0;
    const uint32_t firstFlags = firstFlagsPresent ? reader.U32() : 0;
    std::size_t entrySize = 0;
    for (const uint32_t field : {kSampleDurationPresent, kSampleSizePresent, kSampleFlagsPresent,
                                 kSampleCompositionOffsetPresent}) {
        entrySize += (head.flags & field) != 0 ? 4 : 0;
    }
    const MediaRecord& media = *fragment.track->media;
    // A run's samples lie in one mdat, so there are no more of them than its bytes, even for
    // runs whose samples take no bytes of the run itself.
    if (reader.Failed() || head.version > 1 ||
        (entrySize != 0 && !reader.Holds(count, entrySize)) ||
        count > LargestMediaData(*fragment.source) ||
        uint64_t{media.samples.sampleCount} + PendingSampleCount(fragment, fragment.track) + count >
            std::numeric_limits<uint32_t>::max() ||
        fragment.descriptionIndex == 0 ||
        fragment.descriptionIndex > media.sampleDescriptions.size()) {
        return badPublicMovieAtom;
    }
    PendingRun run;
    run.track = fragment.track;
    run.descriptionIndex = fragment.descriptionIndex;
    if (!RunDataOffset(fragment, (head.flags & kDataOffsetPresent) != 0, dataOffset,
                       &run.dataOffset)) {
        return badPublicMovieAtom;
    }
    run.samples.reserve(count);
    uint64_t byteCount = 0;
    for (uint32_t index = 0; index < count; ++index) {
        FragmentSample sample;
        sample.duration =
            (head.flags & kSampleDurationPresent) != 0 ? reader.U32() : fragment.defaultDuration;
        sample.size = (head.flags & kSampleSizePresent) != 0 ? reader.U32() : fragment.defaultSize;
        uint32_t flags = index == 0 && firstFlagsPresent ? firstFlags : fragment.defaultFlags;
        if ((head.flags & kSampleFlagsPresent) != 0) {
            flags = reader.U32();
        }
        sample.sync = IsSyncSample(flags);
        if ((head.flags & kSampleCompositionOffsetPresent) != 0) {
            sample.compositionOffset = reader.I32();
        }
        byteCount += sample.size;
        run.samples.push_back(sample);
    }
    if (reader.Failed() ||
        MediaDataHolding(*fragment.source, run.dataOffset, byteCount) == nullptr) {
        return badPublicMovieAtom;
    }
    if (!fragment.trackFragmentHasRuns) {
        run.decodeTime = fragment.decodeTime;
    }
    fragment.trackFragmentHasRuns = true;
    fragment.nextDataOffset = run.dataOffset + byteCount;
    fragment.runs.push_back(std::move(run));
    return noErr;
}

constexpr AtomReaderEntry kFragmentAtomReaders[] = {
    {AtomContext::movieExtends, kTrackExtendsAtom, ReadTrackExtends},
    {AtomContext::movieFragment, kMovieFragmentHeaderAtom, ReadMovieFragmentHeader},
    {AtomContext::movieFragment, kTrackFragmentAtom, ReadTrackFragment},
    {AtomContext::trackFragment, kTrackFragmentHeaderAtom, ReadTrackFragmentHeader},
    {AtomContext::trackFragment, kTrackFragmentDecodeTimeAtom, ReadTrackFragmentDecodeTime},
    {AtomContext::trackFragment, kTrackRunAtom, ReadTrackRun},
};

// ---- Joining the samples -------------------------------------------------------------------

template <typename Run, typename Value>
void AppendToRuns(std::vector<Run>& runs, Value value) {
    if (!runs.empty() && runs.back().sampleCount < std::numeric_limits<uint32_t>::max() &&
        Run{runs.back().sampleCount, value} == runs.back()) {
        ++runs.back().sampleCount;
    } else {
        runs.push_back(Run{1, value});
    }
}

// The last sample lasts `gap` longer, so that the next starts at its fragment's decode time;
// FindDecodeTimeGaps has checked that the longer duration fits.
void LengthenLastSample(SampleTable& table, uint64_t gap) {
    TimeToSampleRun& last = table.timeToSample.back();
    const auto longer = static_cast<uint32_t>(last.sampleDuration + gap);
    if (last.sampleCount == 1) {
        last.sampleDuration = longer;
    } else {
        --last.sampleCount;
        table.timeToSample.push_back({1, longer});
    }
}

void AppendRun(SampleTable& table, const PendingRun& run) {
    if (run.samples.empty()) {
        return;
    }
    if (table.uniformSampleSize != 0) {
        table.sampleSizes.assign(table.sampleCount, table.uniformSampleSize);
        table.uniformSampleSize = 0;
    }
    const bool offsets =
        std::any_of(run.samples.begin(), run.samples.end(),
                    [](const FragmentSample& s) { return s.compositionOffset != 0; });
    if (offsets && table.compositionOffsets.empty() && table.sampleCount > 0) {
        table.compositionOffsets.push_back({table.sampleCount, 0});
    }
    const bool allSync = std::all_of(run.samples.begin(), run.samples.end(),
                                     [](const FragmentSample& s) { return s.sync; });
    if (!allSync && !table.syncSamples) {
        std::vector<uint32_t> every(table.sampleCount);
        for (uint32_t number = 1; number <= table.sampleCount; ++number) {
            every[number - 1] = number;
        }
        table.syncSamples = std::move(every);
    }
    table.chunkOffsets.push_back(run.dataOffset);
    const auto chunk = static_cast<uint32_t>(table.chunkOffsets.size());
    const auto count = static_cast<uint32_t>(run.samples.size());
    if (table.sampleToChunk.empty() || table.sampleToChunk.back().samplesPerChunk != count ||
        table.sampleToChunk.back().descriptionIndex != run.descriptionIndex) {
        table.sampleToChunk.push_back({chunk, count, run.descriptionIndex});
    }
    const bool keepOffsets = !table.compositionOffsets.empty() || offsets;
    for (const FragmentSample& sample : run.samples) {
        ++table.sampleCount;
        AppendToRuns(table.timeToSample, sample.duration);
        if (keepOffsets) {
            AppendToRuns(table.compositionOffsets, sample.compositionOffset);
        }
        table.sampleSizes.push_back(sample.size);
        if (table.syncSamples && sample.sync) {
            table.syncSamples->push_back(table.sampleCount);
        }
    }
}

// Each run's gap from its track's end to its decode time; false when a fragment starts before
// the samples already there end, as fragments out of order do, or when the sample before a gap
// cannot be lengthened to fill it.
bool FindDecodeTimeGaps(const MovieReadState& state, const std::vector<PendingRun>& runs,
                        std::vector<uint64_t>* gaps) {
    struct TrackEnd {
        const TrackRecord* track;
        uint64_t end;
        uint32_t count;         // samples so far
        uint32_t lastDuration;  // of the last of them
        bool lastRunHoldsIt;    // a damaged moov may end its stts with an empty run
    };
    std::vector<TrackEnd> ends;
    for (const PendingRun& run : runs) {
        auto end = std::find_if(ends.begin(), ends.end(),
                                [&run](const TrackEnd& entry) { return entry.track == run.track; });
        if (end == ends.end()) {
            const SampleTable& table = run.track->media->samples;
            const bool timed = !table.timeToSample.empty();
            const int64_t media =
                SampleTableDuration(table) + FragmentedMediaStart(state, *run.track);
            ends.push_back({run.track, static_cast<uint64_t>(media), table.sampleCount,
                            timed ? table.timeToSample.back().sampleDuration : 0,
                            !timed || table.timeToSample.back().sampleCount != 0});
            end = std::prev(ends.end());
        }
        uint64_t gap = 0;
        if (run.decodeTime) {
            if (*run.decodeTime < end->end) {
                return false;
            }
            gap = *run.decodeTime - end->end;
            if (end->count != 0 && gap != 0 &&
                (!end->lastRunHoldsIt ||
                 gap > std::numeric_limits<uint32_t>::max() - uint64_t{end->lastDuration})) {
                return false;
            }
            end->end += gap;
        }
        gaps->push_back(gap);
        for (const FragmentSample& sample : run.samples) {
            end->end += sample.duration;
        }
        if (!run.samples.empty()) {
            end->count += static_cast<uint32_t>(run.samples.size());
            end->lastDuration = run.samples.back().duration;
            end->lastRunHoldsIt = true;
        }
    }
    return true;
}

void NoteFragmentedTrack(MovieReadState& state, const TrackRecord* track) {
    if (std::find(state.fragmentedTracks.begin(), state.fragmentedTracks.end(), track) ==
        state.fragmentedTracks.end()) {
        state.fragmentedTracks.push_back(track);
    }
}

// Joins a whole fragment's runs to their tracks; false, with nothing joined, for one that cannot.
bool JoinFragment(MovieReadState& state, const MovieFragmentReadState& fragment) {
    std::vector<uint64_t> gaps;
    if (!FindDecodeTimeGaps(state, fragment.runs, &gaps)) {
        return false;
    }
    for (std::size_t index = 0; index < fragment.runs.size(); ++index) {
        const PendingRun& run = fragment.runs[index];
        SampleTable& table = run.track->media->samples;
        if (gaps[index] != 0 && table.sampleCount == 0) {
            // A track whose first fragment starts later (a stream joined part way): its media
            // starts at 0 here, and the edits move it back to where the file has it.
            state.fragmentedMediaStarts.emplace_back(run.track, static_cast<int64_t>(gaps[index]));
        } else if (gaps[index] != 0) {
            LengthenLastSample(table, gaps[index]);
        }
        AppendRun(table, run);
        NoteFragmentedTrack(state, run.track);
    }
    return true;
}

// One moof read from the file; noErr with `readWhole` false for a damaged one.
[[nodiscard]] OSErr ReadMovieFragment(MovieReadState& state, const MovieFragmentSource& source,
                                      const FileSpan& span, MovieFragmentReadState* fragment,
                                      bool* readWhole) {
    *readWhole = false;
    if (span.size > kLargestMovieAtom) {
        return noErr;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(span.size));
    if (const OSErr error = source.file->ReadAt(span.offset, bytes.data(), bytes.size());
        error != noErr) {
        return error;
    }
    Atom moof;
    if (ReadAtomHeader(bytes.data(), bytes.size(), &moof) != noErr) {
        return noErr;
    }
    fragment->source = &source;
    fragment->start = span.offset;
    state.fragment = fragment;
    // A damaged fragment is skipped, not a refusal, and its bytes are not the moov's: the report
    // (refusals, the atom tree's offsets) stays with the moov.
    MovieAtomReport* const report = state.report;
    state.report = nullptr;
    OpaqueAtoms ignored;
    const OSErr error = ReadChildren(state, AtomContext::movieFragment, moof, &ignored);
    state.report = report;
    state.fragment = nullptr;
    if (error == memFullErr) {
        return error;
    }
    *readWhole = error == noErr && fragment->sawHeader;
    return noErr;
}

}  // namespace

int64_t FragmentedMediaStart(const MovieReadState& state, const TrackRecord& track) {
    for (const auto& [which, start] : state.fragmentedMediaStarts) {
        if (which == &track) {
            return start;
        }
    }
    return 0;
}

AtomReaderTable FragmentReaders() {
    return {std::begin(kFragmentAtomReaders), std::end(kFragmentAtomReaders)};
}

OSErr ReadMovieExtends(MovieReadState& state, const Atom& atom) {
    if (state.sawMovieExtends) {
        return badPublicMovieAtom;
    }
    state.sawMovieExtends = true;
    OpaqueAtoms ignored;  // mehd: the fragments themselves say how long the movie is
    return ReadChildren(state, AtomContext::movieExtends, atom, &ignored);
}

OSErr ReadMovieFragments(MovieReadState& state, const MovieFragmentSource& source) {
    if (source.file == nullptr) {
        return noErr;
    }
    std::optional<uint32_t> lastSequence;
    for (const FileSpan& span : source.fragments) {
        MovieFragmentReadState fragment;
        bool readWhole = false;
        if (const OSErr error = ReadMovieFragment(state, source, span, &fragment, &readWhole);
            error != noErr) {
            return error;
        }
        if (!readWhole || (lastSequence && fragment.sequenceNumber <= *lastSequence) ||
            !JoinFragment(state, fragment)) {
            return noErr;
        }
        lastSequence = fragment.sequenceNumber;
    }
    return noErr;
}

}  // namespace engine
