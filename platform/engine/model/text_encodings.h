// The text encodings of file names: the system code page of QuickTime's native paths
// (WindowsLatin1, code page 1252) and the UTF-8 of this platform's file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The UTF-8 form of WindowsLatin1 text, or none when the text holds one of the five bytes that
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
[[nodiscard]] std::optional<std::string> Utf8FromWindowsLatin1(std::string_view text);

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past
// U+10FFFF.
[[nodiscard]] bool IsWellFormedUtf8(std::string_view text);

}  // namespace engine
