// Walking and checking a media's sample tables, and reading sample bytes wherever they live.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/model/movie_model.h"

namespace engine {
namespace {

uint32_t DescriptionDataReference(const MediaRecord& media, uint32_t descriptionIndex) {
    if (descriptionIndex == 0 || descriptionIndex > media.sampleDescriptions.size()) {
        return 0;
    }
    return media.sampleDescriptions[descriptionIndex - 1].dataReferenceIndex;
}

uint32_t SampleSize(const SampleTable& table, uint32_t number) {
    if (table.uniformSampleSize != 0) {
        return table.uniformSampleSize;
    }
    return number >= 1 && number <= table.sampleSizes.size() ? table.sampleSizes[number - 1] : 0;
}

bool IsSync(const SampleTable& table, uint32_t number) {
    if (!table.syncSamples) {
        return true;
    }
    return std::binary_search(table.syncSamples->begin(), table.syncSamples->end(), number);
}

// Sample numbers of a table of them (stss, stps): ascending, each naming a sample.
bool AreSampleNumbers(const std::vector<uint32_t>& numbers, uint32_t sampleCount) {
    uint32_t previous = 0;
    for (const uint32_t number : numbers) {
        if (number <= previous || number > sampleCount) {
            return false;
        }
        previous = number;
    }
    return true;
}

// The chunk after the last of stsc run `run`: where the next run starts, or one past the last
// chunk for the last run.
uint64_t RunEndChunk(const SampleTable& table, std::size_t run) {
    return run + 1 < table.sampleToChunk.size() ? table.sampleToChunk[run + 1].firstChunk
                                                : uint64_t{table.chunkOffsets.size()} + 1;
}

// The chunk that holds sample `number` and the first sample in it.
struct ChunkPlace {
    uint32_t chunk = 0;
    uint32_t firstSample = 0;
    uint32_t descriptionIndex = 0;
};

bool FindChunk(const SampleTable& table, uint32_t number, ChunkPlace* place) {
    const uint64_t chunkCount = table.chunkOffsets.size();
    uint64_t firstSampleOfRun = 1;
    for (std::size_t run = 0; run < table.sampleToChunk.size(); ++run) {
        const SampleToChunkRun& entry = table.sampleToChunk[run];
        const uint64_t endChunk = RunEndChunk(table, run);
        if (entry.samplesPerChunk == 0 || endChunk <= entry.firstChunk) {
            continue;
        }
        const uint64_t samplesInRun = (endChunk - entry.firstChunk) * entry.samplesPerChunk;
        if (number < firstSampleOfRun + samplesInRun) {
            const uint64_t chunkInRun = (number - firstSampleOfRun) / entry.samplesPerChunk;
            place->chunk = static_cast<uint32_t>(entry.firstChunk + chunkInRun);
            place->firstSample =
                static_cast<uint32_t>(firstSampleOfRun + chunkInRun * entry.samplesPerChunk);
            place->descriptionIndex = entry.descriptionIndex;
            return place->chunk <= chunkCount;
        }
        firstSampleOfRun += samplesInRun;
    }
    return false;
}

}  // namespace

SampleCursor::SampleCursor(const MediaRecord& media) : media_(media) {}

bool SampleCursor::Next(MediaSample* sample) {
    const SampleTable& table = media_.samples;
    if (emitted_ >= table.sampleCount) {
        return false;
    }
    const uint32_t number = emitted_ + 1;
    if (emitted_ > 0) {
        current_.decodeTime += current_.duration;
    }
    while (leftInTimeRun_ == 0) {
        if (timeRun_ >= table.timeToSample.size()) {
            return false;
        }
        leftInTimeRun_ = table.timeToSample[timeRun_].sampleCount;
        current_.duration = table.timeToSample[timeRun_].sampleDuration;
        ++timeRun_;
    }
    --leftInTimeRun_;
    current_.compositionOffset = 0;
    if (!table.compositionOffsets.empty()) {
        while (leftInOffsetRun_ == 0 && offsetRun_ < table.compositionOffsets.size()) {
            leftInOffsetRun_ = table.compositionOffsets[offsetRun_].sampleCount;
            ++offsetRun_;
        }
        if (leftInOffsetRun_ > 0) {
            current_.compositionOffset = table.compositionOffsets[offsetRun_ - 1].offset;
            --leftInOffsetRun_;
        }
    }
    while (leftInChunk_ == 0) {
        ++chunk_;
        if (chunk_ > table.chunkOffsets.size() || table.sampleToChunk.empty()) {
            return false;
        }
        while (chunkRun_ + 1 < table.sampleToChunk.size() &&
               table.sampleToChunk[chunkRun_ + 1].firstChunk <= chunk_) {
            ++chunkRun_;
        }
        leftInChunk_ = table.sampleToChunk[chunkRun_].samplesPerChunk;
        current_.descriptionIndex = table.sampleToChunk[chunkRun_].descriptionIndex;
        nextOffset_ = table.chunkOffsets[chunk_ - 1];
    }
    --leftInChunk_;
    current_.number = number;
    current_.chunk = chunk_;
    current_.size = SampleSize(table, number);
    current_.offset = nextOffset_;
    nextOffset_ += current_.size;
    current_.dataReferenceIndex = DescriptionDataReference(media_, current_.descriptionIndex);
    if (table.syncSamples) {
        const auto& sync = *table.syncSamples;
        while (syncIndex_ < sync.size() && sync[syncIndex_] < number) {
            ++syncIndex_;
        }
        current_.sync = syncIndex_ < sync.size() && sync[syncIndex_] == number;
    } else {
        current_.sync = true;
    }
    *sample = current_;
    ++emitted_;
    return true;
}

OSErr FindSample(const MediaRecord& media, uint32_t number, MediaSample* sample) {
    const SampleTable& table = media.samples;
    if (number == 0 || number > table.sampleCount) {
        return invalidSampleNum;
    }
    MediaSample found;
    found.number = number;
    // Decode time and duration from the time-to-sample runs.
    uint64_t firstOfRun = 1;
    int64_t runStart = 0;
    bool timed = false;
    for (const TimeToSampleRun& run : table.timeToSample) {
        if (number < firstOfRun + run.sampleCount) {
            found.decodeTime =
                runStart + int64_t{run.sampleDuration} * static_cast<int64_t>(number - firstOfRun);
            found.duration = run.sampleDuration;
            timed = true;
            break;
        }
        firstOfRun += run.sampleCount;
        runStart += int64_t{run.sampleDuration} * run.sampleCount;
    }
    if (!timed) {
        return invalidSampleTable;
    }
    firstOfRun = 1;
    for (const CompositionOffsetRun& run : table.compositionOffsets) {
        if (number < firstOfRun + run.sampleCount) {
            found.compositionOffset = run.offset;
            break;
        }
        firstOfRun += run.sampleCount;
    }
    ChunkPlace place;
    if (!FindChunk(table, number, &place)) {
        return invalidSampleTable;
    }
    found.chunk = place.chunk;
    found.descriptionIndex = place.descriptionIndex;
    found.dataReferenceIndex = DescriptionDataReference(media, place.descriptionIndex);
    uint64_t offset = table.chunkOffsets[place.chunk - 1];
    if (table.uniformSampleSize != 0) {
        offset += uint64_t{table.uniformSampleSize} * (number - place.firstSample);
    } else {
        for (uint32_t earlier = place.firstSample; earlier < number; ++earlier) {
            offset += SampleSize(table, earlier);
        }
    }
    found.offset = offset;
    found.size = SampleSize(table, number);
    found.sync = IsSync(table, number);
    *sample = found;
    return noErr;
}

OSErr FindSampleAtTime(const MediaRecord& media, int64_t mediaTime, MediaSample* sample) {
    if (mediaTime < 0) {
        return timeNotInMedia;
    }
    uint64_t firstOfRun = 1;
    int64_t runStart = 0;
    for (const TimeToSampleRun& run : media.samples.timeToSample) {
        const int64_t runDuration = int64_t{run.sampleDuration} * run.sampleCount;
        if (run.sampleCount > 0 && mediaTime < runStart + runDuration) {
            const int64_t index =
                run.sampleDuration == 0 ? 0 : (mediaTime - runStart) / run.sampleDuration;
            const uint64_t number = firstOfRun + static_cast<uint64_t>(index);
            if (number > media.samples.sampleCount) {
                return timeNotInMedia;
            }
            return FindSample(media, static_cast<uint32_t>(number), sample);
        }
        firstOfRun += run.sampleCount;
        runStart += runDuration;
    }
    return timeNotInMedia;
}

OSErr ReadMediaBytes(const MediaRecord& media, uint32_t dataReferenceIndex, uint64_t offset,
                     std::size_t size, uint8_t* destination) {
    if (dataReferenceIndex == 0 || dataReferenceIndex > media.dataReferences.size()) {
        return invalidDataRef;
    }
    const DataReference& reference = media.dataReferences[dataReferenceIndex - 1];
    if (reference.kind == DataReference::Kind::memory) {
        const uint64_t held = reference.memoryBytes.size();
        if (offset > held || size > held - offset) {
            return invalidSampleTable;
        }
        if (size != 0) {
            std::memcpy(destination, reference.memoryBytes.data() + offset, size);
        }
        return noErr;
    }
    if (reference.file == nullptr) {
        return couldNotResolveDataRef;
    }
    return reference.file->ReadAt(offset, destination, size);
}

OSErr CheckSampleInReach(const MediaRecord& media, const MediaSample& sample) {
    const uint32_t index = sample.dataReferenceIndex;
    if (index == 0 || index > media.dataReferences.size()) {
        return invalidDataRef;
    }
    const DataReference& reference = media.dataReferences[index - 1];
    const bool inMemory = reference.kind == DataReference::Kind::memory;
    if (!inMemory && reference.file == nullptr) {
        return couldNotResolveDataRef;
    }
    const uint64_t available = inMemory ? reference.memoryBytes.size() : reference.file->Size();
    if (sample.offset > available || sample.size > available - sample.offset) {
        return inMemory ? invalidSampleTable : eofErr;
    }
    return noErr;
}

OSErr ReadSampleBytes(const MediaRecord& media, const MediaSample& sample,
                      std::vector<uint8_t>* bytes) {
    const OSErr reach = CheckSampleInReach(media, sample);
    if (reach != noErr) {
        return reach;
    }
    try {
        bytes->resize(sample.size);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return ReadMediaBytes(media, sample.dataReferenceIndex, sample.offset, sample.size,
                          bytes->data());
}

std::vector<MediaChunk> ChunkLayout(const MediaRecord& media) {
    const SampleTable& table = media.samples;
    std::vector<MediaChunk> chunks;
    uint32_t nextSample = 1;
    for (std::size_t run = 0; run < table.sampleToChunk.size(); ++run) {
        const SampleToChunkRun& entry = table.sampleToChunk[run];
        const uint64_t endChunk = RunEndChunk(table, run);
        for (uint64_t chunk = entry.firstChunk;
             chunk < endChunk && chunk <= table.chunkOffsets.size() &&
             nextSample <= table.sampleCount;
             ++chunk) {
            MediaChunk piece;
            piece.number = static_cast<uint32_t>(chunk);
            piece.firstSample = nextSample;
            piece.sampleCount =
                std::min<uint32_t>(entry.samplesPerChunk, table.sampleCount - nextSample + 1);
            piece.descriptionIndex = entry.descriptionIndex;
            piece.dataReferenceIndex = DescriptionDataReference(media, entry.descriptionIndex);
            piece.offset = table.chunkOffsets[chunk - 1];
            if (table.uniformSampleSize != 0) {
                piece.byteCount = uint64_t{table.uniformSampleSize} * piece.sampleCount;
            } else {
                for (uint32_t n = 0; n < piece.sampleCount; ++n) {
                    piece.byteCount += SampleSize(table, nextSample + n);
                }
            }
            nextSample += piece.sampleCount;
            chunks.push_back(piece);
        }
    }
    return chunks;
}

OSErr CheckSampleTable(const MediaRecord& media) {
    constexpr uint64_t kLongestMediaTime = uint64_t{std::numeric_limits<int64_t>::max()};
    const SampleTable& table = media.samples;
    for (const SampleDescriptionEntry& description : media.sampleDescriptions) {
        if (description.dataReferenceIndex == 0 ||
            description.dataReferenceIndex > media.dataReferences.size()) {
            return invalidSampleTable;
        }
    }
    uint64_t timed = 0;
    uint64_t totalDuration = 0;
    for (const TimeToSampleRun& run : table.timeToSample) {
        timed += run.sampleCount;
        // Each product fits 64 unsigned bits; the total must fit a signed media time.
        const uint64_t runDuration = uint64_t{run.sampleCount} * run.sampleDuration;
        if (runDuration > kLongestMediaTime - totalDuration) {
            return invalidSampleTable;
        }
        totalDuration += runDuration;
    }
    if (timed != table.sampleCount) {
        return invalidSampleTable;
    }
    if (!table.compositionOffsets.empty()) {
        uint64_t offsetSamples = 0;
        for (const CompositionOffsetRun& run : table.compositionOffsets) {
            offsetSamples += run.sampleCount;
        }
        if (offsetSamples != table.sampleCount) {
            return invalidSampleTable;
        }
    }
    if (table.uniformSampleSize == 0 && table.sampleSizes.size() != table.sampleCount) {
        return invalidSampleTable;
    }
    if (table.sampleCount == 0) {
        return noErr;
    }
    if (table.sampleToChunk.empty() || table.sampleToChunk.front().firstChunk != 1) {
        return invalidSampleTable;
    }
    const uint64_t chunkCount = table.chunkOffsets.size();
    uint64_t heldSamples = 0;
    for (std::size_t run = 0; run < table.sampleToChunk.size(); ++run) {
        const SampleToChunkRun& entry = table.sampleToChunk[run];
        const uint64_t endChunk = RunEndChunk(table, run);
        if (entry.samplesPerChunk == 0 || entry.firstChunk > chunkCount ||
            endChunk <= entry.firstChunk || entry.descriptionIndex == 0 ||
            entry.descriptionIndex > media.sampleDescriptions.size()) {
            return invalidSampleTable;
        }
        heldSamples += (endChunk - entry.firstChunk) * entry.samplesPerChunk;
    }
    if (heldSamples < table.sampleCount) {
        return invalidSampleTable;
    }
    if ((table.syncSamples && !AreSampleNumbers(*table.syncSamples, table.sampleCount)) ||
        !AreSampleNumbers(table.partialSyncSamples, table.sampleCount)) {
        return invalidSampleTable;
    }
    return noErr;
}

std::optional<uint32_t> KeySampleBefore(const SampleTable& table, uint32_t number) {
    if (number <= 1) {
        return std::nullopt;
    }
    if (!table.syncSamples) {
        return number - 1;
    }
    const auto lastBefore = [number](const std::vector<uint32_t>& numbers) -> uint32_t {
        const auto found = std::lower_bound(numbers.begin(), numbers.end(), number);
        return found == numbers.begin() ? 0 : *(found - 1);
    };
    const uint32_t found =
        std::max(lastBefore(*table.syncSamples), lastBefore(table.partialSyncSamples));
    return found == 0 ? std::nullopt : std::optional<uint32_t>(found);
}

int64_t SampleTableDuration(const SampleTable& table) {
    int64_t total = 0;
    for (const TimeToSampleRun& run : table.timeToSample) {
        total += int64_t{run.sampleDuration} * run.sampleCount;
    }
    return total;
}

std::vector<uint8_t> DefaultMediaInformationHeader(OSType handlerType) {
    // Graphics mode and opcolor, as QuickTime writes them: dither copy, opcolor all 0x8000.
    constexpr uint16_t kDitherCopy = 0x40;
    constexpr uint16_t kOpColor = 0x8000;
    const auto writeGraphicsModeAndOpColor = [](AtomWriter& writer) {
        writer.WriteU16(kDitherCopy);
        for (int component = 0; component < 3; ++component) {
            writer.WriteU16(kOpColor);
        }
    };
    AtomWriter writer;
    if (handlerType == VideoMediaType) {
        ScopedAtom header(writer, kVideoMediaHeaderAtom, /*version=*/0, /*flags=*/1);
        writeGraphicsModeAndOpColor(writer);
    } else if (handlerType == SoundMediaType) {
        ScopedAtom header(writer, kSoundMediaHeaderAtom, 0, 0);
        writer.WriteU16(0);  // balance
        writer.WriteU16(0);  // reserved
    } else {
        ScopedAtom header(writer, kBaseMediaHeaderAtom);
        ScopedAtom info(writer, kBaseMediaInfoAtom, 0, 0);
        writeGraphicsModeAndOpColor(writer);
        writer.WriteU16(0);  // balance
        writer.WriteU16(0);  // reserved
    }
    return writer.TakeBytes();
}

}  // namespace engine
