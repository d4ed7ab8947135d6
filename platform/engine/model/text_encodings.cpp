#include "platform/engine/model/text_encodings.h"

#include <cstdint>

namespace engine {
namespace {

constexpr char32_t kUndefined = 0;

// Code page 1252 differs from Latin-1 only in 0x80 to 0x9F.
constexpr char32_t kWindowsLatin1High[32] = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

char32_t CodePointOfWindowsLatin1(unsigned char byte) {
    return (byte >= 0x80 && byte < 0xA0) ? kWindowsLatin1High[byte - 0x80] : byte;
}

// Only code points below U+10000 come out of code page 1252.
void AppendUtf8(char32_t codePoint, std::string& text) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// A multibyte sequence: the lead byte's marker bits, its length and the smallest code point it may
// carry (anything smaller has a shorter form).
struct SequenceForm {
    unsigned char leadMask;
    unsigned char leadMarker;
    std::size_t length;
    char32_t smallest;
};

constexpr SequenceForm kSequenceForms[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

// The length of the well-formed sequence at the start of `text`, or 0.
std::size_t WellFormedSequenceLength(std::string_view text) {
    const auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) {
        return 1;
    }
    for (const SequenceForm& form : kSequenceForms) {
        if ((lead & form.leadMask) != form.leadMarker) {
            continue;
        }
        if (text.size() < form.length) {
            return 0;
        }
        char32_t codePoint = lead & ~form.leadMask & 0xFF;
        for (std::size_t index = 1; index < form.length; ++index) {
            if (!IsContinuation(byteAt(index))) {
                return 0;
            }
            codePoint = (codePoint << 6) | (byteAt(index) & 0x3F);
        }
        const bool isSurrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        const bool inRange = codePoint >= form.smallest && codePoint <= 0x10FFFF;
        return inRange && !isSurrogate ? form.length : 0;
    }
    return 0;
}

}  // namespace

std::optional<std::string> Utf8FromWindowsLatin1(std::string_view text) {
    std::string converted;
    converted.reserve(text.size());
    for (const char byte : text) {
        const char32_t codePoint = CodePointOfWindowsLatin1(static_cast<unsigned char>(byte));
        if (codePoint == kUndefined && byte != 0) {
            return std::nullopt;
        }
        AppendUtf8(codePoint, converted);
    }
    return converted;
}

bool IsWellFormedUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = WellFormedSequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace engine
