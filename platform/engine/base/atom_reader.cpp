#include "platform/engine/base/atom_reader.h"

#include <limits>

#include "platform/engine/base/big_endian.h"

namespace engine {
namespace {

constexpr std::size_t kCompactHeaderSize = 8;
constexpr std::size_t kLargeHeaderSize = 16;

}  // namespace

OSErr ReadFileAtomHeader(const uint8_t* header, std::size_t headerBytes, uint64_t available,
                         FileAtomHeader* atom) {
    if (headerBytes < kCompactHeaderSize || available < kCompactHeaderSize) {
        return badPublicMovieAtom;
    }
    const uint32_t compactSize = BigEndian32(header);
    atom->type = BigEndian32(header + 4);
    if (compactSize == 1) {
        if (headerBytes < kLargeHeaderSize || available < kLargeHeaderSize) {
            return badPublicMovieAtom;
        }
        atom->size = BigEndian64(header + 8);
        atom->headerSize = kLargeHeaderSize;
    } else if (compactSize == 0) {
        atom->size = available;
        atom->headerSize = kCompactHeaderSize;
    } else {
        atom->size = compactSize;
        atom->headerSize = kCompactHeaderSize;
    }
    if (atom->size < atom->headerSize || atom->size > available) {
        return badPublicMovieAtom;
    }
    return noErr;
}

OSErr ReadAtomHeader(const uint8_t* bytes, std::size_t available, Atom* atom) {
    FileAtomHeader header;
    const std::size_t headerBytes = available < kLargeHeaderSize ? available : kLargeHeaderSize;
    const OSErr error = ReadFileAtomHeader(bytes, headerBytes, available, &header);
    if (error != noErr) {
        return error;
    }
    // Checked against `available`, a size_t, so it narrows without loss.
    atom->type = header.type;
    atom->start = bytes;
    atom->size = static_cast<std::size_t>(header.size);
    atom->headerSize = header.headerSize;
    return noErr;
}

OSErr AtomWalker::Next(Atom* atom, bool* found) {
    *found = false;
    if (offset_ >= size_) {
        return noErr;
    }
    const OSErr error = ReadAtomHeader(bytes_ + offset_, size_ - offset_, atom);
    if (error != noErr) {
        return error;
    }
    offset_ += atom->size;
    *found = true;
    return noErr;
}

bool AtomWalker::AtEndMarker() const {
    return Remaining() == 4 && BigEndian32(Here()) == 0;
}

const uint8_t* FieldReader::Take(std::size_t count) {
    if (failed_ || count > size_ - offset_) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* here = bytes_ + offset_;
    offset_ += count;
    return here;
}

uint8_t FieldReader::U8() {
    const uint8_t* bytes = Take(1);
    return bytes == nullptr ? 0 : bytes[0];
}

uint16_t FieldReader::U16() {
    const uint8_t* bytes = Take(2);
    return bytes == nullptr ? 0 : BigEndian16(bytes);
}

uint32_t FieldReader::U32() {
    const uint8_t* bytes = Take(4);
    return bytes == nullptr ? 0 : BigEndian32(bytes);
}

uint64_t FieldReader::U64() {
    const uint8_t* bytes = Take(8);
    return bytes == nullptr ? 0 : BigEndian64(bytes);
}

void FieldReader::Skip(std::size_t count) {
    (void)Take(count);
}

}  // namespace engine
