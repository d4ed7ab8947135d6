// Builds big-endian atom bytes in memory: numbers, four-character codes, and nested atoms whose
// sizes are filled in when they are closed. Every write may throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/engine/base/four_char_code.h"
#include "quicktime/quicktime.h"

namespace engine {

// True when a time or duration does not fit the 32-bit fields of a version 0 header.
[[nodiscard]] constexpr bool NeedsSixtyFourBits(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max();
}
[[nodiscard]] constexpr bool NeedsSixtyFourBits(int64_t value) {
    return value > std::numeric_limits<int32_t>::max() ||
           value < std::numeric_limits<int32_t>::min();
}

class AtomWriter {
  public:
    void WriteU8(uint8_t value) { bytes_.push_back(value); }
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    void WriteU64(uint64_t value);
    void WriteI16(int16_t value) { WriteU16(static_cast<uint16_t>(value)); }
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    void WriteI64(int64_t value) { WriteU64(static_cast<uint64_t>(value)); }
    void WriteFourCharCode(OSType code) { WriteU32(code); }
    void WriteBytes(const void* data, std::size_t size);
    void WriteZeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // A length byte and `text` cut to 255 bytes.
    void WritePascalString(std::string_view text);
    // A fixed field of 1 + `fieldLength` bytes: a length byte and `text` cut to `fieldLength`
    // (never inside a UTF-8 sequence), zero-padded.
    void WritePascalField(std::string_view text, std::size_t fieldLength);

    // Opens an atom: its size is written when EndAtom is given the returned start.
    [[nodiscard]] std::size_t BeginAtom(OSType type);
    [[nodiscard]] std::size_t BeginFullAtom(OSType type, uint8_t version, uint32_t flags);
    // Closes the atom opened at `start`. One that cannot be closed (4 GB or more, which no atom
    // held in memory on this 32-bit platform reaches, or a start that is no atom) marks the
    // writer failed.
    void EndAtom(std::size_t start);
    [[nodiscard]] bool Failed() const { return failed_; }

    // Writes an atom read earlier and kept whole, header included.
    void WriteKeptAtom(const std::vector<uint8_t>& atom) { WriteBytes(atom.data(), atom.size()); }

    [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
    [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return bytes_; }
    [[nodiscard]] std::vector<uint8_t> TakeBytes() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
};

// An atom open for the scope, closed when it ends; not when an exception is on its way, since
// the bytes are then thrown away.
class ScopedAtom {
  public:
    ScopedAtom(AtomWriter& writer, OSType type) : writer_(writer), start_(writer.BeginAtom(type)) {}
    ScopedAtom(AtomWriter& writer, OSType type, uint8_t version, uint32_t flags)
        : writer_(writer), start_(writer.BeginFullAtom(type, version, flags)) {}
    ~ScopedAtom() {
        if (std::uncaught_exceptions() == exceptionsAtStart_) {
            writer_.EndAtom(start_);
        }
    }
    ScopedAtom(const ScopedAtom&) = delete;
    ScopedAtom& operator=(const ScopedAtom&) = delete;

  private:
    AtomWriter& writer_;
    std::size_t start_;
    int exceptionsAtStart_ = std::uncaught_exceptions();
};

}  // namespace engine
