#include "platform/engine/base/atom_writer.h"

#include <algorithm>

#include "platform/engine/base/big_endian.h"

namespace engine {
namespace {

constexpr std::size_t kAtomHeaderSize = 8;

// The length of `text` cut to `limit` bytes without splitting a UTF-8 sequence.
std::size_t CutLength(std::string_view text, std::size_t limit) {
    std::size_t length = std::min(text.size(), limit);
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

}  // namespace

void AtomWriter::WriteU16(uint16_t value) {
    uint8_t bytes[2];
    PutBigEndian16(bytes, value);
    WriteBytes(bytes, sizeof bytes);
}

void AtomWriter::WriteU32(uint32_t value) {
    uint8_t bytes[4];
    PutBigEndian32(bytes, value);
    WriteBytes(bytes, sizeof bytes);
}

void AtomWriter::WriteU64(uint64_t value) {
    uint8_t bytes[8];
    PutBigEndian64(bytes, value);
    WriteBytes(bytes, sizeof bytes);
}

void AtomWriter::WriteBytes(const void* data, std::size_t size) {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
}

void AtomWriter::WritePascalString(std::string_view text) {
    const std::size_t length = CutLength(text, 255);
    WriteU8(static_cast<uint8_t>(length));
    WriteBytes(text.data(), length);
}

void AtomWriter::WritePascalField(std::string_view text, std::size_t fieldLength) {
    const std::size_t length = CutLength(text, std::min<std::size_t>(fieldLength, 255));
    WriteU8(static_cast<uint8_t>(length));
    WriteBytes(text.data(), length);
    WriteZeros(fieldLength - length);
}

std::size_t AtomWriter::BeginAtom(OSType type) {
    const std::size_t start = bytes_.size();
    WriteU32(0);
    WriteFourCharCode(type);
    return start;
}

std::size_t AtomWriter::BeginFullAtom(OSType type, uint8_t version, uint32_t flags) {
    const std::size_t start = BeginAtom(type);
    WriteU32((static_cast<uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    return start;
}

void AtomWriter::EndAtom(std::size_t start) {
    const uint64_t size = start > bytes_.size() ? 0 : bytes_.size() - start;
    if (start > bytes_.size() || size < kAtomHeaderSize || NeedsSixtyFourBits(size)) {
        failed_ = true;
        return;
    }
    PutBigEndian32(bytes_.data() + start, static_cast<uint32_t>(size));
}

}  // namespace engine
