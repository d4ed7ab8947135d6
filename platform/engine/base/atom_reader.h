// Reading atoms from movie-file bytes: the one place atom headers are parsed, and a reader for
// the fields of an atom's payload. Sizes come from the file, so every one is checked against the
// bytes its parent has before it is used; 64-bit sizes are checked before they are narrowed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/engine/base/movie_toolbox.h"

namespace engine {

// One atom inside a parent's bytes.
struct Atom {
    OSType type = 0;
    const uint8_t* start = nullptr;  // the header's first byte
    std::size_t size = 0;            // header included
    std::size_t headerSize = 0;      // 8, or 16 with a 64-bit size
    [[nodiscard]] const uint8_t* Payload() const { return start + headerSize; }
    [[nodiscard]] std::size_t PayloadSize() const { return size - headerSize; }
};

// The atom at the start of `available` bytes: a 32-bit size, a 64-bit size after the type when
// that is 1, and to the end of the parent when it is 0. badPublicMovieAtom for a header that
// does not fit, a size smaller than its header, or one past the parent's end.
[[nodiscard]] OSErr ReadAtomHeader(const uint8_t* bytes, std::size_t available, Atom* atom);

// The header fields of an atom in a file, where sizes may exceed what memory can hold.
struct FileAtomHeader {
    OSType type = 0;
    uint64_t size = 0;  // header included
    uint32_t headerSize = 0;
};
// The atom whose header is `header` (the first up to 16 bytes at that place, `headerBytes` of
// them), with `available` bytes from its start to the end of the file.
[[nodiscard]] OSErr ReadFileAtomHeader(const uint8_t* header, std::size_t headerBytes,
                                       uint64_t available, FileAtomHeader* atom);

// Walks the atoms in a parent's bytes, one after the other. Next moves to each atom's end,
// whatever its reader did with it.
class AtomWalker {
  public:
    AtomWalker(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    // The next atom into `atom`, with `found` false at the end; an error for a damaged one.
    [[nodiscard]] OSErr Next(Atom* atom, bool* found);
    // What is left unread, for parents that allow a terminator or padding at the end.
    [[nodiscard]] std::size_t Remaining() const { return size_ - offset_; }
    [[nodiscard]] const uint8_t* Here() const { return bytes_ + offset_; }
    // True when all that is left is the 32-bit zero some writers end a list with (udta's items,
    // and some containers). Four bytes cannot hold an atom, so this never hides one.
    [[nodiscard]] bool AtEndMarker() const;

  private:
    const uint8_t* bytes_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Reads big-endian fields from a payload in order. Reading past the end gives zeros and marks the
// reader failed, so a caller may check once after a group of reads.
class FieldReader {
  public:
    FieldReader(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    explicit FieldReader(const Atom& atom) : FieldReader(atom.Payload(), atom.PayloadSize()) {}

    [[nodiscard]] uint8_t U8();
    [[nodiscard]] uint16_t U16();
    [[nodiscard]] uint32_t U32();
    [[nodiscard]] uint64_t U64();
    [[nodiscard]] int16_t I16() { return static_cast<int16_t>(U16()); }
    [[nodiscard]] int32_t I32() { return static_cast<int32_t>(U32()); }
    [[nodiscard]] int64_t I64() { return static_cast<int64_t>(U64()); }
    void Skip(std::size_t count);

    [[nodiscard]] bool Failed() const { return failed_; }
    [[nodiscard]] std::size_t Remaining() const { return size_ - offset_; }
    [[nodiscard]] const uint8_t* Here() const { return bytes_ + offset_; }
    // True when `count` entries of `entrySize` bytes fit in what is left: a count read from a file
    // is capped by the bytes that could hold it before anything is sized by it.
    [[nodiscard]] bool Holds(uint64_t count, std::size_t entrySize) const {
        return entrySize != 0 && count <= Remaining() / entrySize;
    }

  private:
    [[nodiscard]] const uint8_t* Take(std::size_t count);

    const uint8_t* bytes_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace engine
