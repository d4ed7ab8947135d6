#include "platform/engine/model/sample_descriptions.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/base/big_endian.h"

namespace engine {
namespace {

// Fields to turn, in order from where a part of the description starts: `count` fields of
// `width` bytes each; fields of width 1 (a name's bytes) stay as they are.
struct FieldRun {
    uint8_t width;
    uint8_t count;
};

constexpr FieldRun kHead[] = {{4, 1}, {4, 1}, {4, 1}, {2, 1}, {2, 1}};
// version, revision, vendor, temporal and spatial quality, width, height, resolutions, data size,
// frame count, name, depth, colour table.
constexpr FieldRun kImage[] = {{2, 2}, {4, 3}, {2, 2}, {4, 3}, {2, 1}, {1, 32}, {2, 2}};
// version, revision, vendor, channels, sample size, compression, packet size, sample rate.
constexpr FieldRun kSoundVersion0[] = {{2, 2}, {4, 1}, {2, 4}, {4, 1}};
// samples per packet, bytes per packet, bytes per frame, bytes per sample.
constexpr FieldRun kSoundVersion1[] = {{4, 4}};

constexpr std::size_t kSoundVersion0Size = 36;
constexpr std::size_t kSoundVersion1Size = 52;

// Where the image fields sit in an image description.
constexpr std::size_t kImageWidthOffset = 32;
constexpr std::size_t kImageHeightOffset = 34;
constexpr std::size_t kImageDepthOffset = 82;
// Less than a header: a zero word that ends the list.
constexpr std::size_t kSmallestAtom = 8;

bool HostIsLittleEndian() {
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Turns the fields of `runs` starting at `offset`; gives the offset after them, or stops when
// the bytes end first.
template <std::size_t N>
std::size_t Turn(uint8_t* bytes, std::size_t size, std::size_t offset, const FieldRun (&runs)[N]) {
    for (const FieldRun& run : runs) {
        for (int index = 0; index < run.count; ++index) {
            if (offset + run.width > size) {
                return size;
            }
            std::reverse(bytes + offset, bytes + offset + run.width);
            offset += run.width;
        }
    }
    return offset;
}

// Turns the description from one form into the other; `bigEndianBefore` says which form the
// sound version is read in.
void TurnDescription(uint8_t* bytes, std::size_t size, OSType mediaType, bool bigEndianBefore) {
    if (!HostIsLittleEndian()) {
        return;
    }
    std::size_t offset = Turn(bytes, size, 0, kHead);
    if (mediaType == VideoMediaType && size >= kImageDescriptionSize) {
        Turn(bytes, size, offset, kImage);
    } else if (mediaType == SoundMediaType && size >= kSoundVersion0Size) {
        const uint16_t version =
            bigEndianBefore ? BigEndian16(bytes + offset)
                            : static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
        offset = Turn(bytes, size, offset, kSoundVersion0);
        if (version == 1 && size >= kSoundVersion1Size) {
            Turn(bytes, size, offset, kSoundVersion1);
        }
    }
}

}  // namespace

OSErr DescriptionFromNative(const char* bytes, std::size_t size, OSType mediaType,
                            SampleDescriptionEntry* entry) {
    if (size < kSampleDescriptionHeadSize) {
        return badImageDescription;
    }
    int32_t declared = 0;
    std::memcpy(&declared, bytes, sizeof declared);
    if (declared < static_cast<int32_t>(kSampleDescriptionHeadSize) ||
        static_cast<std::size_t>(declared) > size) {
        return badImageDescription;
    }
    std::vector<uint8_t> file(bytes, bytes + declared);
    TurnDescription(file.data(), file.size(), mediaType, false);
    entry->format = BigEndian32(&file[4]);
    entry->dataReferenceIndex = BigEndian16(&file[14]);
    entry->bytes = std::move(file);
    return noErr;
}

std::optional<ImageFields> ReadImageFields(const SampleDescriptionEntry& entry) {
    if (entry.bytes.size() < kImageDescriptionSize) {
        return std::nullopt;
    }
    const uint8_t* bytes = entry.bytes.data();
    ImageFields image;
    image.format = entry.format;
    image.width = BigEndian16(bytes + kImageWidthOffset);
    image.height = BigEndian16(bytes + kImageHeightOffset);
    image.depth = BigEndian16(bytes + kImageDepthOffset);
    return image;
}

std::optional<Atom> FindAtomInList(const uint8_t* atoms, std::size_t size, OSType type) {
    AtomWalker walker(atoms, size);
    Atom atom;
    bool found = false;
    while (walker.Remaining() >= kSmallestAtom && walker.Next(&atom, &found) == noErr && found) {
        if (atom.type == type) {
            return atom;
        }
    }
    return std::nullopt;
}

std::optional<Atom> FindExtensionAtom(const SampleDescriptionEntry& entry, OSType type) {
    if (entry.bytes.size() <= kImageDescriptionSize) {
        return std::nullopt;
    }
    return FindAtomInList(entry.bytes.data() + kImageDescriptionSize,
                          entry.bytes.size() - kImageDescriptionSize, type);
}

std::vector<char> DescriptionToNative(const SampleDescriptionEntry& entry, OSType mediaType) {
    std::vector<uint8_t> bytes = entry.bytes;
    if (bytes.size() >= kSampleDescriptionHeadSize) {
        PutBigEndian32(&bytes[0], static_cast<uint32_t>(bytes.size()));
        PutBigEndian16(&bytes[14], entry.dataReferenceIndex);
    }
    TurnDescription(bytes.data(), bytes.size(), mediaType, true);
    return std::vector<char>(bytes.begin(), bytes.end());
}

}  // namespace engine
