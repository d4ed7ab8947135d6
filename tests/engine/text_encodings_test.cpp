#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <string>

#include "platform/engine/model/text_encodings.h"

namespace {

// The system's own conversion, as the reference for every byte.
std::optional<std::string> IconvFromWindowsLatin1(const std::string& text) {
    iconv_t converter = iconv_open("UTF-8", "CP1252");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no CP1252";
        return std::nullopt;
    }
    std::string input = text;
    std::string output(input.size() * 4, '\0');
    char* in = input.data();
    char* out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    output.resize(output.size() - outLeft);
    return output;
}

TEST(WindowsLatin1, EveryByteConvertsAsTheSystemConvertsIt) {
    for (int byte = 1; byte < 256; ++byte) {
        const std::string text = "a" + std::string(1, static_cast<char>(byte)) + "z";
        EXPECT_EQ(engine::Utf8FromWindowsLatin1(text), IconvFromWindowsLatin1(text)) << byte;
    }
}

TEST(WindowsLatin1, NamesConvertWhole) {
    EXPECT_EQ(engine::Utf8FromWindowsLatin1("caf\xE9 \x80 \x9F"),
              "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
    EXPECT_EQ(engine::Utf8FromWindowsLatin1(""), "");
    EXPECT_EQ(engine::Utf8FromWindowsLatin1("ok\x9D"), std::nullopt);
}

TEST(Utf8, WellFormedTextIsToldFromMalformed) {
    const struct {
        const char* label;
        std::string text;
        bool wellFormed;
    } cases[] = {
        {"ascii", "clip.mov", true},
        {"two bytes", "caf\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x8E\xAC", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"a lone continuation byte", "\xA9", false},
        {"a cut sequence", "caf\xC3", false},
        {"a lead byte then ascii", "\xE2\x82x", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"a Latin-1 byte", "caf\xE9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::IsWellFormedUtf8(c.text), c.wellFormed) << c.label;
    }
}

}  // namespace
