#include "platform/engine/sound/sound_descriptions.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/model/sample_descriptions.h"

namespace engine {
namespace {

// Offsets from the start of the entry (its size word).
constexpr std::size_t kVersionOffset = 16;
constexpr std::size_t kChannelsOffset = 24;
constexpr std::size_t kSampleSizeOffset = 26;
constexpr std::size_t kSampleRateOffset = 32;  // 16.16
constexpr std::size_t kVersion0Size = 36;
constexpr std::size_t kVersion1Size = 52;
constexpr std::size_t kVersion2Size = 72;
// Version 2 puts its own fields where version 0 keeps the rate's place.
constexpr std::size_t kVersion2RateOffset = 40;  // 64-bit float
constexpr std::size_t kVersion2ChannelsOffset = 48;
constexpr std::size_t kVersion2BitsOffset = 56;
constexpr std::size_t kVersion2FlagsOffset = 60;
constexpr std::size_t kVersion2BytesPerPacketOffset = 64;
constexpr std::size_t kVersion2FramesPerPacketOffset = 68;

double BigEndianDouble(const uint8_t* bytes) {
    const uint64_t bits = BigEndian64(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The payload of the first atom of that type among `atoms`, read as every other atom's header.
std::optional<ByteSpan> FindAtom(ByteSpan atoms, OSType type) {
    const std::optional<Atom> atom = FindAtomInList(atoms.data, atoms.size, type);
    if (!atom) {
        return std::nullopt;
    }
    return ByteSpan{atom->Payload(), atom->PayloadSize()};
}

}  // namespace

std::optional<SoundDescription> ReadSoundDescription(const SampleDescriptionEntry& entry) {
    const std::vector<uint8_t>& bytes = entry.bytes;
    if (bytes.size() < kVersion0Size) {
        return std::nullopt;
    }
    SoundDescription description;
    description.format = entry.format;
    description.version = BigEndian16(bytes.data() + kVersionOffset);
    description.channels = BigEndian16(bytes.data() + kChannelsOffset);
    description.bitsPerSample = BigEndian16(bytes.data() + kSampleSizeOffset);
    description.sampleRate = BigEndian32(bytes.data() + kSampleRateOffset) / 65536.0;
    std::size_t extensionsAt = kVersion0Size;
    if (description.version == 1) {
        if (bytes.size() < kVersion1Size) {
            return std::nullopt;
        }
        description.framesPerPacket = BigEndian32(bytes.data() + kVersion0Size);
        // Bytes per frame, in version 1's words: a packet of every channel.
        description.bytesPerPacket = BigEndian32(bytes.data() + kVersion0Size + 8);
        extensionsAt = kVersion1Size;
    } else if (description.version == 2) {
        if (bytes.size() < kVersion2Size) {
            return std::nullopt;
        }
        description.sampleRate = BigEndianDouble(bytes.data() + kVersion2RateOffset);
        description.channels = static_cast<int>(
            std::min<uint32_t>(BigEndian32(bytes.data() + kVersion2ChannelsOffset), 1024));
        description.bitsPerSample = static_cast<int>(
            std::min<uint32_t>(BigEndian32(bytes.data() + kVersion2BitsOffset), 1024));
        description.lpcmFlags = BigEndian32(bytes.data() + kVersion2FlagsOffset);
        description.bytesPerPacket = BigEndian32(bytes.data() + kVersion2BytesPerPacketOffset);
        description.framesPerPacket = BigEndian32(bytes.data() + kVersion2FramesPerPacketOffset);
        extensionsAt = kVersion2Size;
    }
    description.extensions = {bytes.data() + extensionsAt, bytes.size() - extensionsAt};
    return description;
}

std::optional<ByteSpan> SoundExtensionAtom(const SoundDescription& description, OSType type) {
    if (const std::optional<ByteSpan> atom = FindAtom(description.extensions, type)) {
        return atom;
    }
    if (const std::optional<ByteSpan> wave = FindAtom(description.extensions, kSoundWaveAtom)) {
        return FindAtom(*wave, type);
    }
    return std::nullopt;
}

std::optional<ElementaryStream> ReadSoundElementaryStream(const SoundDescription& description) {
    const std::optional<ByteSpan> esds =
        SoundExtensionAtom(description, kElementaryStreamDescriptorAtom);
    if (!esds) {
        return std::nullopt;
    }
    // After the atom's version and flags: ES descriptor (3), holding ES ID, flags and optional
    // fields, then the decoder config (4): object type, stream type, buffer, rates (13 bytes),
    // then the decoder-specific info (5).
    const std::optional<ByteSpan> stream = FindDescriptor(SkipBytes(*esds, 4), 3);
    if (!stream || stream->size < 3) {
        return std::nullopt;
    }
    const uint8_t flags = stream->data[2];
    std::size_t skip = 3;
    if (flags & 0x80) {
        skip += 2;  // depends on ES ID
    }
    if (flags & 0x40) {
        skip += 1 + (stream->size > skip ? stream->data[skip] : 0);  // URL
    }
    if (flags & 0x20) {
        skip += 2;  // OCR ES ID
    }
    const std::optional<ByteSpan> config = FindDescriptor(SkipBytes(*stream, skip), 4);
    if (!config || config->size < 13) {
        return std::nullopt;
    }
    ElementaryStream result;
    result.objectType = config->data[0];
    if (const std::optional<ByteSpan> specific = FindDescriptor(SkipBytes(*config, 13), 5)) {
        result.decoderSpecific = *specific;
    }
    return result;
}

}  // namespace engine
