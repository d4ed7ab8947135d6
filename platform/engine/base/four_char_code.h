// Four-character codes, spelled one way across the engine: FourCC("moov"). The array parameter
// takes exactly four characters and the terminator, so "moo" or "moovx" does not compile.
#pragma once

#include <cstdint>

#include "quicktime/quicktime.h"

namespace engine {

// The code spelled by `text`, its first character in the high byte.
[[nodiscard]] constexpr OSType FourCC(const char (&text)[5]) {
    return OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 |
           OSType(uint8_t(text[2])) << 8 | OSType(uint8_t(text[3]));
}

}  // namespace engine
