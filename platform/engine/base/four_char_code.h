// Four-character codes, spelled one way across the engine: FourCC("moov"). The array parameter
// takes exactly four characters and the terminator, so "moo" or "moovx" does not compile.
#pragma once

#include <cstdint>
#include <string>

#include "quicktime/quicktime.h"

namespace engine {

// The code spelled by `text`, its first character in the high byte.
[[nodiscard]] constexpr OSType FourCC(const char (&text)[5]) {
    return OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 |
           OSType(uint8_t(text[2])) << 8 | OSType(uint8_t(text[3]));
}

// The code as text for messages: printable ASCII as it is, MacRoman's copyright sign (user data
// items, "\xA9nam") as UTF-8's, any other byte as \xHH.
[[nodiscard]] inline std::string FourCCText(OSType code) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<uint8_t>(code >> shift);
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else if (byte == 0xA9) {
            text += "\xC2\xA9";
        } else {
            text += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
        }
    }
    return text;
}

}  // namespace engine
