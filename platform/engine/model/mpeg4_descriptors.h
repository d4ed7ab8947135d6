// MPEG-4 descriptors, as an 'esds' atom holds them for video and sound alike: a tag, a length of
// up to four bytes of 7 bits each, and a body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

// A run of a description's bytes (an atom's payload, or a descriptor's body), not owned.
struct ByteSpan {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The body of the first descriptor with that tag among those in `range`; none when there is none
// or a length runs past the range.
[[nodiscard]] std::optional<ByteSpan> FindDescriptor(ByteSpan range, uint8_t tag);

// `range` without its first `count` bytes (all of them when it is shorter).
[[nodiscard]] ByteSpan SkipBytes(ByteSpan range, std::size_t count);

}  // namespace engine
