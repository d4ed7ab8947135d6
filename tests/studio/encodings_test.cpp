#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/studio/host.h"
#include "studio_support.h"

namespace studio {
namespace {

using studio_test::EntryOf;

struct ConversionCase {
    const char* what;
    std::string bytes;
    uint32_t from;
    uint32_t to;
    std::optional<std::string> expected;  // none: the conversion fails
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheTargetBytesOrFails) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(Host::Convert(c.bytes, c.from, c.to), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    HostEncodings, Conversion,
    testing::Values(
        ConversionCase{"e acute, Latin-1 to MacRoman", "\xE9", kWindowsLatin1, kMacRoman, "\x8E"},
        ConversionCase{"e acute, MacRoman to Latin-1", "\x8E", kMacRoman, kWindowsLatin1, "\xE9"},
        ConversionCase{"e acute, UTF-8 to Latin-1", "caf\xC3\xA9", kUTF8, kWindowsLatin1,
                       "caf\xE9"},
        ConversionCase{"e acute, MacRoman to UTF-8", "\x8E", kMacRoman, kUTF8, "\xC3\xA9"},
        ConversionCase{"euro sign, UTF-8 to Latin-1", "\xE2\x82\xAC", kUTF8, kWindowsLatin1,
                       "\x80"},
        ConversionCase{"omega, UTF-8 to MacRoman", "\xCE\xA9", kUTF8, kMacRoman, "\xBD"},
        ConversionCase{"omega has no Latin-1 form: no transliteration", "\xCE\xA9", kUTF8,
                       kWindowsLatin1, std::nullopt},
        ConversionCase{"e acute is not ASCII", "\xE9", kWindowsLatin1, kASCII, std::nullopt},
        ConversionCase{"ASCII holds no high bytes", "a\xE9", kASCII, kUTF8, std::nullopt},
        ConversionCase{"plain ASCII to MacRoman", "vide", kASCII, kMacRoman, "vide"},
        ConversionCase{"0x81 is a hole in Windows Latin-1", "\x81", kWindowsLatin1, kUTF8,
                       std::nullopt},
        ConversionCase{"a truncated UTF-8 sequence", "ab\xC3", kUTF8, kMacRoman, std::nullopt},
        ConversionCase{"unknown, plain ASCII: taken as it is", "abc", kUnknownEncoding,
                       kWindowsLatin1, "abc"},
        ConversionCase{"unknown with a high byte: no guess", "\xE9", kUnknownEncoding, kUTF8,
                       std::nullopt},
        ConversionCase{"to unknown: the bytes as they are", "\xE9", kWindowsLatin1,
                       kUnknownEncoding, "\xE9"},
        ConversionCase{"same encoding: unchanged", "\x81\xFF", kWindowsLatin1, kWindowsLatin1,
                       "\x81\xFF"},
        ConversionCase{"an encoding the host does not have", "abc", 0x0100, kUTF8, std::nullopt},
        // Where Windows' code pages and iconv once disagreed: the host goes by iconv's tables.
        ConversionCase{"MacRoman BD is the Greek omega", "\xBD", kMacRoman, kUTF8, "\xCE\xA9"},
        ConversionCase{"MacRoman C6 is the Greek delta", "\xC6", kMacRoman, kUTF8, "\xCE\x94"},
        ConversionCase{"MacRoman DB is the euro sign", "\xDB", kMacRoman, kUTF8, "\xE2\x82\xAC"},
        ConversionCase{"MacRoman F0, the Apple logo, in the private area", "\xF0", kMacRoman, kUTF8,
                       "\xEE\x80\x9E"},
        ConversionCase{"the ohm sign has no MacRoman form", "\xE2\x84\xA6", kUTF8, kMacRoman,
                       std::nullopt},
        ConversionCase{"the increment sign has no MacRoman form", "\xE2\x88\x86", kUTF8, kMacRoman,
                       std::nullopt},
        ConversionCase{"the currency sign has no MacRoman form", "\xC2\xA4", kUTF8, kMacRoman,
                       std::nullopt},
        ConversionCase{"the euro sign to MacRoman", "\xE2\x82\xAC", kUTF8, kMacRoman, "\xDB"},
        ConversionCase{"a C1 control has no Windows Latin-1 form", "\xC2\x81", kUTF8,
                       kWindowsLatin1, std::nullopt},
        ConversionCase{"0x8D is a hole in Windows Latin-1", "\x8D", kWindowsLatin1, kUTF8,
                       std::nullopt},
        ConversionCase{"0x8F is a hole in Windows Latin-1", "\x8F", kWindowsLatin1, kUTF8,
                       std::nullopt},
        ConversionCase{"0x90 is a hole in Windows Latin-1", "\x90", kWindowsLatin1, kUTF8,
                       std::nullopt},
        ConversionCase{"0x9D is a hole in Windows Latin-1", "\x9D", kWindowsLatin1, kUTF8,
                       std::nullopt},
        ConversionCase{"e acute is not folded onto ASCII", "caf\xC3\xA9", kUTF8, kASCII,
                       std::nullopt},
        ConversionCase{"Latin-1 to MacRoman through the euro", "\x80", kWindowsLatin1, kMacRoman,
                       "\xDB"},
        ConversionCase{"a character beyond 16 bits has no MacRoman form", "\xF0\x9F\x8E\xAC", kUTF8,
                       kMacRoman, std::nullopt},
        ConversionCase{"an overlong UTF-8 form", "\xC0\xAF", kUTF8, kWindowsLatin1, std::nullopt},
        ConversionCase{"nothing converts to nothing", "", kUTF8, kMacRoman, ""},
        ConversionCase{"a long text crosses the conversion buffer", std::string(1000, '\xE9'),
                       kWindowsLatin1, kUTF8, [] {
                           std::string utf8;
                           for (int i = 0; i < 1000; ++i) {
                               utf8 += "\xC3\xA9";
                           }
                           return utf8;
                       }()}));

TEST(ConversionRoundTrip, EveryMacRomanByteComesBackThroughUtf8) {
    for (int byte = 0; byte < 256; ++byte) {
        std::string original(1, static_cast<char>(byte));
        std::optional<std::string> utf8 = Host::Convert(original, kMacRoman, kUTF8);
        ASSERT_TRUE(utf8) << byte;
        EXPECT_EQ(Host::Convert(*utf8, kUTF8, kMacRoman), original) << byte;
    }
}

// The host keeps its converters open between conversions: each one must start afresh, whatever
// the one before it on the same pair or another pair left behind.
struct ConversionStep {
    std::string bytes;
    uint32_t from;
    uint32_t to;
    std::optional<std::string> expected;
};

const ConversionStep kConversionSequence[] = {
    {"ab\xC3", kUTF8, kMacRoman, std::nullopt},  // stops inside a sequence
    {"\xC3\xA9", kUTF8, kMacRoman, "\x8E"},
    {"\xFF\xFE", kUTF8, kMacRoman, std::nullopt},  // bytes UTF-8 never has
    {"caf\xC3\xA9", kUTF8, kMacRoman, "caf\x8E"},
    {"x\xCE\xA9y", kUTF8, kWindowsLatin1, std::nullopt},  // stops at the omega
    {"\xE2\x82\xAC", kUTF8, kWindowsLatin1, "\x80"},
    {"\x80", kWindowsLatin1, kUTF8, "\xE2\x82\xAC"},
    {"\x8E", kMacRoman, kWindowsLatin1, "\xE9"},
    {"\x81", kWindowsLatin1, kMacRoman, std::nullopt},
    {"\xE9", kWindowsLatin1, kMacRoman, "\x8E"},
    {"\xE9", kWindowsLatin1, kASCII, std::nullopt},
    {"\xE9", kWindowsLatin1, kUTF8, "\xC3\xA9"},
    {"\xC3\xA9t\xC3", kUTF8, kMacRoman, std::nullopt},
    {"\xC3\xA9t\xC3\xA9", kUTF8, kMacRoman, "\x8Et\x8E"},
};

void RunConversionSequence() {
    for (int round = 0; round < 2; ++round) {
        for (const ConversionStep& step : kConversionSequence) {
            EXPECT_EQ(Host::Convert(step.bytes, step.from, step.to), step.expected)
                << "round " << round << ", from " << step.from << " to " << step.to;
        }
    }
}

TEST(ConverterReuse, EachConversionStartsAfreshAfterAnyOther) {
    RunConversionSequence();
}

TEST(ConverterReuse, AnotherThreadGetsTheSameResults) {
    std::thread other(RunConversionSequence);
    RunConversionSequence();
    other.join();
}

TEST(ConvertStringEntry, MakesANewStringTaggedWithTheTarget) {
    Host host;
    String* latin1 = host.NewString("\xE9t\xE9", kWindowsLatin1);
    auto convert = EntryOf<records::ConvertStringEntry>(host, "REALConvertString");
    auto* converted = static_cast<String*>(convert(latin1, kMacRoman));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(host.Bytes(converted), "\x8Et\x8E");
    EXPECT_EQ(host.EncodingOf(converted), kMacRoman);
    EXPECT_EQ(host.ReferenceCount(converted), 1);
    EXPECT_EQ(host.Bytes(latin1), "\xE9t\xE9");  // the source is left alone
    host.Release(converted);
    host.Release(latin1);
    EXPECT_TRUE(host.ledger().references.empty()) << Describe(host.ledger());
    EXPECT_TRUE(host.faults().empty());
}

TEST(ConvertStringEntry, GivesNullWhenTheTextDoesNotFit) {
    Host host;
    Ledger before = host.ledger();
    String* omega = host.NewString("\xCE\xA9", kUTF8);
    auto convert = EntryOf<records::ConvertStringEntry>(host, "REALConvertString");
    EXPECT_EQ(convert(omega, kWindowsLatin1), nullptr);
    EXPECT_EQ(convert(nullptr, kWindowsLatin1), nullptr);
    host.Release(omega);
    EXPECT_EQ(host.ledger(), before) << Describe(host.ledger());
}

}  // namespace
}  // namespace studio
