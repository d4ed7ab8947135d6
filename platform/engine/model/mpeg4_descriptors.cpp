#include "platform/engine/model/mpeg4_descriptors.h"

#include <algorithm>

namespace engine {
namespace {

struct Descriptor {
    uint8_t tag = 0;
    ByteSpan body;
};

// The descriptor at the start of `range`, which moves past it.
std::optional<Descriptor> ReadDescriptor(ByteSpan* range) {
    if (range->size < 2) {
        return std::nullopt;
    }
    Descriptor descriptor;
    descriptor.tag = range->data[0];
    std::size_t at = 1;
    std::size_t length = 0;
    for (int count = 0;; ++count) {
        if (count == 4 || at >= range->size) {
            return std::nullopt;
        }
        const uint8_t byte = range->data[at++];
        length = length << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    if (length > range->size - at) {
        return std::nullopt;
    }
    descriptor.body = {range->data + at, length};
    range->data += at + length;
    range->size -= at + length;
    return descriptor;
}

}  // namespace

std::optional<ByteSpan> FindDescriptor(ByteSpan range, uint8_t tag) {
    while (const std::optional<Descriptor> descriptor = ReadDescriptor(&range)) {
        if (descriptor->tag == tag) {
            return descriptor->body;
        }
    }
    return std::nullopt;
}

ByteSpan SkipBytes(ByteSpan range, std::size_t count) {
    count = std::min(count, range.size);
    return {range.data + count, range.size - count};
}

}  // namespace engine
