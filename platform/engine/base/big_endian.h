// Big-endian numbers in byte buffers, as movie files hold them.
#pragma once

#include <cstdint>

namespace engine {

[[nodiscard]] inline uint16_t BigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
[[nodiscard]] inline uint32_t BigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}
[[nodiscard]] inline uint64_t BigEndian64(const uint8_t* bytes) {
    return (uint64_t{BigEndian32(bytes)} << 32) | BigEndian32(bytes + 4);
}
inline void PutBigEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}
inline void PutBigEndian32(uint8_t* bytes, uint32_t value) {
    PutBigEndian16(bytes, static_cast<uint16_t>(value >> 16));
    PutBigEndian16(bytes + 2, static_cast<uint16_t>(value));
}
inline void PutBigEndian64(uint8_t* bytes, uint64_t value) {
    PutBigEndian32(bytes, static_cast<uint32_t>(value >> 32));
    PutBigEndian32(bytes + 4, static_cast<uint32_t>(value));
}

}  // namespace engine
