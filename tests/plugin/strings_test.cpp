// The text layer on old and new hosts: host strings made with an encoding tag, read back as
// zero-terminated MacRoman and WindowsLatin1 text and as four-character codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>

#include "tests/plugin/plugin_fixture.h"
#include "tests/probe/probe_api.h"

namespace zyx_test {
namespace {

struct HostCase {
    double version;
    bool nonzeroByteAfterText;
};

std::string CaseName(const testing::TestParamInfo<HostCase>& info) {
    std::string name = std::to_string(info.param.version);
    name.erase(name.find_last_not_of('0') + 1);
    if (name.back() == '.')
        name.pop_back();
    for (char& c : name) {
        if (c == '.')
            c = '_';
    }
    return "v" + name + (info.param.nonzeroByteAfterText ? "_unterminated" : "_terminated");
}

class ProbeHost {
  public:
    explicit ProbeHost(studio::HostOptions options) {
        options.pluginPath = ProbePath();
        host = LoadedHost(options);
        readViews = ProbeFunction<ProbeReadViewsFunction>(*host, "ProbeReadViews");
        fourCharCode = ProbeFunction<ProbeFourCharCodeFunction>(*host, "ProbeFourCharCode");
        buildString = ProbeFunction<ProbeBuildHostStringFunction>(*host, "ProbeBuildHostString");
        obtain = ProbeFunction<ProbeObtainStringDataFunction>(*host, "ProbeObtainStringData");
    }

    ProbeViews Read(studio::String* string) {
        ProbeViews views{};
        readViews(AsPlugin(string), &views);
        return views;
    }

    std::unique_ptr<studio::Host> host;
    ProbeReadViewsFunction readViews = nullptr;
    ProbeFourCharCodeFunction fourCharCode = nullptr;
    ProbeBuildHostStringFunction buildString = nullptr;
    ProbeObtainStringDataFunction obtain = nullptr;
};

studio::HostOptions OptionsFor(const HostCase& hostCase) {
    studio::HostOptions options;
    options.version = hostCase.version;
    options.nonzeroByteAfterText = hostCase.nonzeroByteAfterText;
    return options;
}

void ExpectView(const ProbeView& view, const std::string& expected, const char* which) {
    EXPECT_EQ(std::string(view.bytes, std::min(view.length, ProbeView::kCapacity)), expected)
        << which;
    EXPECT_TRUE(view.terminated) << which << ": a zero byte must end the text at its count";
    EXPECT_EQ(view.textLength, view.length) << which;
}

struct ViewCase {
    const char* name;
    std::string bytes;
    uint32_t encoding;
    std::string macRoman;
    std::string windowsLatin1;
};

const ViewCase kViewCases[] = {
    {"UTF-8 with an accent", "caf\xC3\xA9", studio::kUTF8, "caf\x8E", "caf\xE9"},
    {"MacRoman ASCII", "abc", studio::kMacRoman, "abc", "abc"},
    {"WindowsLatin1 accent", "caf\xE9", studio::kWindowsLatin1, "caf\x8E", "caf\xE9"},
    {"unknown, ASCII only", "movie.mov", studio::kUnknownEncoding, "movie.mov", "movie.mov"},
    {"unknown with a high byte", "caf\xE9", studio::kUnknownEncoding, "caf\x8E", "caf\xE9"},
    {"empty", "", studio::kUTF8, "", ""},
};

class StringViews : public testing::TestWithParam<HostCase> {};

TEST_P(StringViews, GiveTerminatedTextInBothEncodingsAndReleaseEverything) {
    ProbeHost probe(OptionsFor(GetParam()));
    for (const ViewCase& viewCase : kViewCases) {
        SCOPED_TRACE(viewCase.name);
        studio::String* string = probe.host->NewString(viewCase.bytes, viewCase.encoding);
        const studio::Ledger before = probe.host->ledger();
        const ProbeViews views = probe.Read(string);
        EXPECT_EQ(probe.host->ledger(), before) << studio::Describe(probe.host->ledger());
        ExpectView(views.macRoman, viewCase.macRoman, "MacRoman");
        ExpectView(views.windowsLatin1, viewCase.windowsLatin1, "WindowsLatin1");
        EXPECT_TRUE(views.macRomanAskedTwiceSame);
        EXPECT_FALSE(views.failed);
        probe.host->Release(string);
    }
    const ProbeViews none = probe.Read(nullptr);
    ExpectView(none.macRoman, "", "MacRoman of nil");
    ExpectView(none.windowsLatin1, "", "WindowsLatin1 of nil");
    EXPECT_TRUE(probe.host->faults().empty()) << probe.host->faults().front();
}

INSTANTIATE_TEST_SUITE_P(Hosts, StringViews,
                         testing::Values(HostCase{2011.9, false}, HostCase{2011.9, true},
                                         HostCase{2012.0, false}, HostCase{2012.0, true},
                                         HostCase{2013.0, false}, HostCase{2013.0, true},
                                         HostCase{2013.03, false}, HostCase{2013.03, true}),
                         CaseName);

TEST(StringViews, UnknownTextOfASCIIBytesIsNeverCopiedOrConverted) {
    for (double version : {2011.9, 2013.03}) {
        ProbeHost probe(OptionsFor(HostCase{version, true}));
        studio::String* string = probe.host->NewString("abc", studio::kUnknownEncoding);
        const ProbeViews views = probe.Read(string);
        ExpectView(views.macRoman, "abc", "MacRoman");
        EXPECT_EQ(probe.host->ResolverQueries("REALBuildString"), 0) << version;
        EXPECT_EQ(probe.host->ResolverQueries("REALConvertString"), 0) << version;
        probe.host->Release(string);

        studio::String* accented = probe.host->NewString("\xE9t\xE9", studio::kUnknownEncoding);
        ExpectView(probe.Read(accented).macRoman, "\x8Et\x8E", "MacRoman of a re-tagged copy");
        EXPECT_EQ(probe.host->ResolverQueries("REALBuildString"), 1) << version;
        probe.host->Release(accented);
    }
}

// From 2012.0 on a view's text comes through the host's string data; just below, from the
// string record of a conversion. The text is the same either way: only the entries tell.
TEST(StringViews, TextComesAsStringDataFrom2012On) {
    struct VersionCase {
        double version;
        std::vector<std::string> calls;
    };
    const VersionCase cases[] = {
        {std::nextafter(2012.0, 0.0),
         {"REALGetStringEncoding", "REALLockString", "REALConvertString", "REALConvertString",
          "REALUnlockString", "REALUnlockString", "REALUnlockString"}},
        {2012.0,
         {"REALGetStringEncoding", "REALLockString", "PluginGetStringData", "PluginGetStringData",
          "REALUnlockString", "PluginDisposeStringData", "PluginDisposeStringData"}},
    };
    for (const VersionCase& c : cases) {
        studio::HostOptions options = OptionsFor(HostCase{c.version, false});
        options.logEntryCalls = true;
        ProbeHost probe(options);
        studio::String* string = probe.host->NewString("caf\xC3\xA9", studio::kUTF8);
        probe.host->ClearEntryCalls();
        const ProbeViews views = probe.Read(string);
        ExpectView(views.macRoman, "caf\x8E", "MacRoman");
        ExpectView(views.windowsLatin1, "caf\xE9", "WindowsLatin1");
        EXPECT_EQ(probe.host->EntryCalls(), c.calls) << std::setprecision(17) << c.version;
        probe.host->Release(string);
    }
}

// The bytes of unknown text come from the host's string record up to 2013.0, and through the
// string-data entries above it: a host that can give no string data shows which was used.
TEST(StringViews, RawBytesComeFromTheStringRecordUpTo2013) {
    struct VersionCase {
        double version;
        bool readTheRecord;
    };
    for (const VersionCase& c :
         {VersionCase{2012.0, true}, VersionCase{2013.0, true}, VersionCase{2013.03, false}}) {
        studio::HostOptions options = OptionsFor(HostCase{c.version, false});
        options.without = {"PluginGetStringData", "StringGetCString"};
        ProbeHost probe(options);
        studio::String* string = probe.host->NewString("caf\xE9", studio::kUnknownEncoding);
        const studio::Ledger before = probe.host->ledger();
        probe.Read(string);
        // Only bytes read from the record show the high byte that makes a re-tagged copy.
        EXPECT_EQ(probe.host->ResolverQueries("REALBuildString"), c.readTheRecord ? 1 : 0)
            << c.version;
        EXPECT_EQ(probe.host->ledger(), before);
        probe.host->Release(string);
    }
}

// Hosts without "PluginGetStringData" still give text, through "StringGetCString" and "LenB".
TEST(StringData, TheFallbackCopiesTheBytesWithFourZeroBytes) {
    for (double version : {2012.0, 2013.03}) {
        studio::HostOptions options = OptionsFor(HostCase{version, true});
        options.without = {"PluginGetStringData", "PluginDisposeStringData"};
        ProbeHost probe(options);
        studio::String* string = probe.host->NewString("caf\xC3\xA9", studio::kUTF8);
        const studio::Ledger before = probe.host->ledger();

        StringData record{};
        unsigned char bytes[16];
        std::memset(bytes, 0xAA, sizeof bytes);
        EXPECT_EQ(probe.obtain(AsPlugin(string), 0xFFFF, &record, bytes, sizeof bytes), 2)
            << "filled by the fallback";
        EXPECT_EQ(record.length, 5);
        EXPECT_EQ(record.encoding, 0xFFFFu);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "caf\xC3\xA9");
        for (int i = 5; i < 9; ++i) {
            EXPECT_EQ(bytes[i], 0) << i;
        }
        EXPECT_EQ(
            probe.obtain(AsPlugin(string), studio::kWindowsLatin1, &record, bytes, sizeof bytes),
            2);
        EXPECT_EQ(record.length, 4);
        EXPECT_EQ(record.encoding, studio::kWindowsLatin1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "caf\xE9");

        ExpectView(probe.Read(string).macRoman, "caf\x8E", "MacRoman through the fallback");
        EXPECT_EQ(probe.host->ledger(), before) << studio::Describe(probe.host->ledger());
        probe.host->Release(string);
        EXPECT_TRUE(probe.host->faults().empty()) << probe.host->faults().front();
    }
}

TEST(StringData, WithoutCStringOrLenBTheFallbackGivesNothing) {
    for (const char* missing : {"StringGetCString", "REALLoadGlobalMethod"}) {
        studio::HostOptions options = OptionsFor(HostCase{2013.03, false});
        options.without = {"PluginGetStringData", missing};
        ProbeHost probe(options);
        studio::String* string = probe.host->NewString("abc", studio::kMacRoman);
        StringData record{};
        unsigned char bytes[8];
        EXPECT_EQ(probe.obtain(AsPlugin(string), 0xFFFF, &record, bytes, sizeof bytes), 0)
            << missing;
        const ProbeViews views = probe.Read(string);
        ExpectView(views.macRoman, "", missing);
        EXPECT_TRUE(views.failed);
        probe.host->Release(string);
    }
}

// A record goes back the way it was filled: host memory never to free(), our blocks never to the
// host's disposer.
TEST(StringData, AHostWithOnlyOneOfTheTwoEntriesGetsItsOwnBack) {
    {
        studio::HostOptions options = OptionsFor(HostCase{2013.03, false});
        options.without = {"PluginGetStringData"};
        ProbeHost probe(options);
        studio::String* string = probe.host->NewString("caf\xC3\xA9", studio::kUTF8);
        const studio::Ledger before = probe.host->ledger();
        ExpectView(probe.Read(string).windowsLatin1, "caf\xE9", "fallback copy");
        EXPECT_EQ(probe.host->ledger(), before);
        EXPECT_TRUE(probe.host->faults().empty()) << probe.host->faults().front();
        probe.host->Release(string);
    }
    {
        studio::HostOptions options = OptionsFor(HostCase{2013.03, false});
        options.without = {"PluginDisposeStringData"};
        ProbeHost probe(options);
        studio::String* string = probe.host->NewString("caf\xC3\xA9", studio::kUTF8);
        const studio::Ledger before = probe.host->ledger();
        ExpectView(probe.Read(string).windowsLatin1, "caf\xE9", "host's own record");
        // Without its disposer the host's records stay with the host; nothing else changes.
        EXPECT_EQ(probe.host->ledger().references, before.references);
        EXPECT_EQ(probe.host->ledger().outstandingStringData, before.outstandingStringData + 2);
        EXPECT_TRUE(probe.host->faults().empty()) << probe.host->faults().front();
        probe.host->Release(string);
    }
}

struct BuildCase {
    std::string bytes;
    int64_t count;
    uint32_t encoding;
    bool made;
    uint32_t tag;
};

TEST(BuildHostString, TagsASCIITextAsASCII) {
    ProbeHost probe(OptionsFor(HostCase{2013.03, false}));
    const BuildCase cases[] = {
        {"abc", 0, studio::kMacRoman, false, 0},
        {"abc", -1, studio::kMacRoman, false, 0},
        {"abc", 0x80000000LL, studio::kMacRoman, false, 0},
        {"abc", 3, studio::kMacRoman, true, studio::kASCII},
        {"abc", 3, studio::kWindowsLatin1, true, studio::kASCII},
        {"abc", 3, studio::kUnknownEncoding, true, studio::kASCII},
        {"abc", 3, studio::kASCII, true, studio::kASCII},
        {"caf\xE9", 4, studio::kWindowsLatin1, true, studio::kWindowsLatin1},
        {"caf\xC3\xA9", 5, studio::kUTF8, true, studio::kUTF8},
    };
    const studio::Ledger before = probe.host->ledger();
    for (const BuildCase& c : cases) {
        HostString made = probe.buildString(c.bytes.data(), c.count, c.encoding);
        EXPECT_EQ(made != nullptr, c.made) << c.bytes << " " << c.count;
        if (made != nullptr) {
            studio::String* string = AsHost(made);
            EXPECT_EQ(probe.host->Bytes(string), c.bytes.substr(0, c.count));
            EXPECT_EQ(probe.host->EncodingOf(string), c.tag) << c.bytes;
            EXPECT_EQ(probe.host->ReferenceCount(string), 1);
            probe.host->Release(string);
        }
    }
    EXPECT_EQ(probe.buildString(nullptr, 3, studio::kASCII), nullptr);
    EXPECT_EQ(probe.host->ledger(), before);
}

struct CodeCase {
    std::string bytes;
    uint32_t encoding;
    uint32_t code;
};

TEST(FourCharCodes, TakeTheFirstFourMacRomanBytesUnsigned) {
    const CodeCase cases[] = {
        {"vide", studio::kASCII, 0x76696465},
        {"ab", studio::kASCII, 0x61622020},
        {"", studio::kASCII, 0x20202020},
        {"abcdef", studio::kASCII, 0x61626364},
        {"\xA9nam", studio::kMacRoman, 0xA96E616D},
        {"\xC2\xA9nam", studio::kUTF8, 0xA96E616D},
        {"TVOD", studio::kUnknownEncoding, 0x54564F44},
    };
    for (double version : {2011.9, 2013.03}) {
        ProbeHost probe(OptionsFor(HostCase{version, true}));
        for (const CodeCase& c : cases) {
            studio::String* string = probe.host->NewString(c.bytes, c.encoding);
            EXPECT_EQ(probe.fourCharCode(AsPlugin(string)), c.code) << c.bytes << " " << version;
            probe.host->Release(string);
        }
        EXPECT_EQ(probe.fourCharCode(nullptr), 0x20202020u);
    }
}

TEST(FourCharCodes, AnUnreadableStringIsFourSpaces) {
    studio::HostOptions options = OptionsFor(HostCase{2013.03, false});
    options.without = {"PluginGetStringData", "StringGetCString"};
    ProbeHost probe(options);
    studio::String* string = probe.host->NewString("vide", studio::kASCII);
    EXPECT_EQ(probe.fourCharCode(AsPlugin(string)), 0x20202020u);
    probe.host->Release(string);
}

}  // namespace
}  // namespace zyx_test
