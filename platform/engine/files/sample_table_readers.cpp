// The readers of a media's sample tables (the children of stbl), each into its compact runs.
// Every count is capped by the bytes that could hold its entries before anything is sized by it.
#include <iterator>

#include "platform/engine/base/big_endian.h"
#include "platform/engine/files/movie_atom_reading.h"
#include "platform/engine/model/sample_descriptions.h"

namespace engine {
namespace {

enum SampleTableBit : uint32_t {
    kDescriptionsSeen = 1 << 0,
    kTimesSeen = 1 << 1,
    kOffsetsSeen = 1 << 2,
    kSyncSeen = 1 << 3,
    kChunksSeen = 1 << 4,
    kSizesSeen = 1 << 5,
    kChunkOffsetsSeen = 1 << 6,
    kPartialSyncSeen = 1 << 7,
};

// Marks a table read; false when it was read before, which only damage explains.
bool FirstOfItsKind(MovieReadState& state, uint32_t bit) {
    if ((state.sampleTablesSeen & bit) != 0) {
        return false;
    }
    state.sampleTablesSeen |= bit;
    return true;
}

// The version/flags word and an entry count, checked against the bytes left for the entries.
bool ReadCountedHead(FieldReader& reader, std::size_t entrySize, uint32_t* count) {
    (void)ReadFullAtomHead(reader);
    *count = reader.U32();
    return !reader.Failed() && reader.Holds(*count, entrySize);
}

OSErr ReadSampleDescriptions(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    uint32_t count = 0;
    if (!FirstOfItsKind(state, kDescriptionsSeen) ||
        !ReadCountedHead(reader, kSampleDescriptionHeadSize, &count)) {
        return badPublicMovieAtom;
    }
    std::vector<SampleDescriptionEntry> descriptions;
    descriptions.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        if (reader.Remaining() < kSampleDescriptionHeadSize) {
            return badPublicMovieAtom;
        }
        const uint32_t size = BigEndian32(reader.Here());
        if (size < kSampleDescriptionHeadSize || size > reader.Remaining()) {
            return badPublicMovieAtom;
        }
        SampleDescriptionEntry entry;
        entry.bytes.assign(reader.Here(), reader.Here() + size);
        entry.format = BigEndian32(&entry.bytes[4]);
        entry.dataReferenceIndex = BigEndian16(&entry.bytes[14]);
        descriptions.push_back(std::move(entry));
        reader.Skip(size);
    }
    state.media->sampleDescriptions = std::move(descriptions);
    return noErr;
}

OSErr ReadTimeToSample(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    uint32_t count = 0;
    if (!FirstOfItsKind(state, kTimesSeen) || !ReadCountedHead(reader, 8, &count)) {
        return badPublicMovieAtom;
    }
    auto& runs = state.media->samples.timeToSample;
    runs.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t samples = reader.U32();
        const uint32_t duration = reader.U32();
        runs.push_back({samples, duration});
    }
    return noErr;
}

OSErr ReadCompositionOffsets(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    uint32_t count = 0;
    if (!FirstOfItsKind(state, kOffsetsSeen) || !ReadCountedHead(reader, 8, &count)) {
        return badPublicMovieAtom;
    }
    auto& runs = state.media->samples.compositionOffsets;
    runs.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        const uint32_t samples = reader.U32();
        const int32_t offset = reader.I32();
        runs.push_back({samples, offset});
    }
    return noErr;
}

// stss and stps: a list of sample numbers.
OSErr ReadSampleNumbers(MovieReadState& state, const Atom& atom, uint32_t bit,
                        std::vector<uint32_t>* numbers) {
    FieldReader reader(atom);
    uint32_t count = 0;
    if (!FirstOfItsKind(state, bit) || !ReadCountedHead(reader, 4, &count)) {
        return badPublicMovieAtom;
    }
    numbers->reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        numbers->push_back(reader.U32());
    }
    return noErr;
}

OSErr ReadSyncSamples(MovieReadState& state, const Atom& atom) {
    std::vector<uint32_t> numbers;
    const OSErr error = ReadSampleNumbers(state, atom, kSyncSeen, &numbers);
    if (error == noErr) {
        state.media->samples.syncSamples = std::move(numbers);
    }
    return error;
}

OSErr ReadPartialSyncSamples(MovieReadState& state, const Atom& atom) {
    return ReadSampleNumbers(state, atom, kPartialSyncSeen,
                             &state.media->samples.partialSyncSamples);
}

OSErr ReadSampleToChunk(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    uint32_t count = 0;
    if (!FirstOfItsKind(state, kChunksSeen) || !ReadCountedHead(reader, 12, &count)) {
        return badPublicMovieAtom;
    }
    auto& runs = state.media->samples.sampleToChunk;
    runs.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        SampleToChunkRun run;
        run.firstChunk = reader.U32();
        run.samplesPerChunk = reader.U32();
        run.descriptionIndex = reader.U32();
        runs.push_back(run);
    }
    return noErr;
}

OSErr ReadSampleSizes(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    (void)ReadFullAtomHead(reader);
    const uint32_t uniformSize = reader.U32();
    const uint32_t count = reader.U32();
    if (reader.Failed() || !FirstOfItsKind(state, kSizesSeen) ||
        (uniformSize == 0 && !reader.Holds(count, 4))) {
        return badPublicMovieAtom;
    }
    SampleTable& table = state.media->samples;
    table.sampleCount = count;
    table.uniformSampleSize = uniformSize;
    if (uniformSize == 0) {
        table.sampleSizes.reserve(count);
        for (uint32_t index = 0; index < count; ++index) {
            table.sampleSizes.push_back(reader.U32());
        }
    }
    return noErr;
}

// Sizes packed in 4, 8 or 16 bits.
OSErr ReadCompactSampleSizes(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    (void)ReadFullAtomHead(reader);
    reader.Skip(3);
    const uint8_t fieldBits = reader.U8();
    const uint32_t count = reader.U32();
    if (reader.Failed() || !FirstOfItsKind(state, kSizesSeen) ||
        (fieldBits != 4 && fieldBits != 8 && fieldBits != 16) ||
        (uint64_t{count} * fieldBits + 7) / 8 > reader.Remaining()) {
        return badPublicMovieAtom;
    }
    SampleTable& table = state.media->samples;
    table.sampleCount = count;
    table.sampleSizes.reserve(count);
    const uint8_t* packed = reader.Here();
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t size = 0;
        if (fieldBits == 16) {
            size = BigEndian16(packed + 2 * std::size_t{index});
        } else if (fieldBits == 8) {
            size = packed[index];
        } else {
            const uint8_t pair = packed[index / 2];
            size = index % 2 == 0 ? pair >> 4 : pair & 0x0F;
        }
        table.sampleSizes.push_back(size);
    }
    return noErr;
}

template <bool kSixtyFourBits>
OSErr ReadChunkOffsets(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    uint32_t count = 0;
    if (!FirstOfItsKind(state, kChunkOffsetsSeen) ||
        !ReadCountedHead(reader, kSixtyFourBits ? 8 : 4, &count)) {
        return badPublicMovieAtom;
    }
    auto& offsets = state.media->samples.chunkOffsets;
    offsets.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        offsets.push_back(kSixtyFourBits ? reader.U64() : reader.U32());
    }
    return noErr;
}

constexpr AtomReaderEntry kSampleTableReaders[] = {
    {AtomContext::sampleTable, kSampleDescriptionsAtom, ReadSampleDescriptions},
    {AtomContext::sampleTable, kTimeToSampleAtom, ReadTimeToSample},
    {AtomContext::sampleTable, kCompositionOffsetsAtom, ReadCompositionOffsets},
    {AtomContext::sampleTable, kSyncSamplesAtom, ReadSyncSamples},
    {AtomContext::sampleTable, kPartialSyncSamplesAtom, ReadPartialSyncSamples},
    {AtomContext::sampleTable, kSampleToChunkAtom, ReadSampleToChunk},
    {AtomContext::sampleTable, kSampleSizesAtom, ReadSampleSizes},
    {AtomContext::sampleTable, kCompactSampleSizesAtom, ReadCompactSampleSizes},
    {AtomContext::sampleTable, kChunkOffsetsAtom, ReadChunkOffsets<false>},
    {AtomContext::sampleTable, kChunkOffsets64Atom, ReadChunkOffsets<true>},
};

}  // namespace

AtomReaderTable SampleTableReaders() {
    return {std::begin(kSampleTableReaders), std::end(kSampleTableReaders)};
}

OSErr ReadSampleTable(MovieReadState& state, const Atom& atom) {
    return ReadChildren(state, AtomContext::sampleTable, atom, &state.media->samples.opaqueAtoms);
}

}  // namespace engine
