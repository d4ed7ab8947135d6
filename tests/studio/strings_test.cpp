#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "platform/studio/host_records.h"
#include "studio_support.h"

namespace studio {
namespace {

using records::StringDataRecord;
using records::StringRecord;
using studio_test::EntryOf;

const StringRecord& RecordOf(const String* string) {
    return *reinterpret_cast<const StringRecord*>(string);
}

// ---- The old-host record, with and without a zero after the text

class StringLayout : public testing::TestWithParam<bool> {
  protected:
    HostOptions Options() const {
        HostOptions options;
        options.nonzeroByteAfterText = GetParam();
        return options;
    }
    void ExpectByteAfter(const char* text, int32_t count) const {
        char after = text[count];
        if (GetParam()) {
            EXPECT_NE(after, 0);
        } else {
            EXPECT_EQ(after, 0);
        }
    }
};

TEST_P(StringLayout, RecordLeadsToTheTextOneByteIntoTheStorage) {
    Host host(Options());
    for (std::string bytes : {std::string("abc"), std::string(), std::string("a\0b", 3)}) {
        SCOPED_TRACE(bytes);
        String* string = host.NewString(bytes, kASCII);
        const StringRecord& record = RecordOf(string);
        ASSERT_EQ(record.byteCount, static_cast<int32_t>(bytes.size()));
        ASSERT_NE(record.storage, nullptr);
        EXPECT_EQ(std::string(record.storage + 1, bytes.size()), bytes);
        ExpectByteAfter(record.storage + 1, record.byteCount);
        host.Release(string);
    }
}

TEST_P(StringLayout, BuildStringCopiesTheBytesAndLeavesTheEncodingUnknown) {
    Host host(Options());
    char bytes[] = {'x', 'y', 'z'};
    auto build = EntryOf<records::BuildStringEntry>(host, "REALBuildString");
    auto* string = static_cast<String*>(build(bytes, 2));
    bytes[0] = 'Q';
    EXPECT_EQ(host.Bytes(string), "xy");
    EXPECT_EQ(host.EncodingOf(string), kUnknownEncoding);
    EXPECT_EQ(host.ReferenceCount(string), 1);
    ExpectByteAfter(RecordOf(string).storage + 1, 2);
    host.Release(string);
}

TEST_P(StringLayout, CStringAndLenBReadTheSameBytes) {
    Host host(Options());
    String* string = host.NewString("hello", kASCII);
    auto cString = EntryOf<records::StringGetCStringEntry>(host, "StringGetCString");
    auto load = EntryOf<records::LoadGlobalMethodEntry>(host, "REALLoadGlobalMethod");
    auto lenB =
        reinterpret_cast<records::LenBMethod>(load(nullptr, "LenB( s as string ) as integer"));
    ASSERT_NE(lenB, nullptr);
    EXPECT_EQ(lenB(string), 5);
    EXPECT_EQ(std::string(cString(string), 5), "hello");
    ExpectByteAfter(cString(string), 5);
    EXPECT_EQ(lenB(nullptr), 0);
    EXPECT_STREQ(cString(nullptr), "");
    host.Release(string);
}

INSTANTIATE_TEST_SUITE_P(ByteAfterText, StringLayout, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Nonzero" : "Zero";
                         });

TEST(LoadGlobalMethod, OffersOnlyLenBOfTheExactDeclaration) {
    Host host;
    auto load = EntryOf<records::LoadGlobalMethodEntry>(host, "REALLoadGlobalMethod");
    EXPECT_NE(load(nullptr, "LenB( s as string ) as integer"), nullptr);
    EXPECT_EQ(load(nullptr, "LenB(s as string) as integer"), nullptr);
    EXPECT_EQ(load(nullptr, "Len( s as string ) as integer"), nullptr);
    EXPECT_EQ(load("Strings", "LenB( s as string ) as integer"), nullptr);
    EXPECT_EQ(load(nullptr, nullptr), nullptr);
}

// ---- Encoding tags

TEST(StringEncoding, SetRetagsWithoutConverting) {
    Host host;
    String* string = host.NewString("\xE9", kUnknownEncoding);
    auto set = EntryOf<records::SetStringEncodingEntry>(host, "REALSetStringEncoding");
    auto get = EntryOf<records::GetStringEncodingEntry>(host, "REALGetStringEncoding");
    EXPECT_EQ(get(string), kUnknownEncoding);
    for (uint32_t encoding : {kWindowsLatin1, kMacRoman, kUTF8, kASCII}) {
        set(string, encoding);
        EXPECT_EQ(get(string), encoding);
        EXPECT_EQ(host.Bytes(string), "\xE9");
    }
    host.Release(string);
    EXPECT_TRUE(host.faults().empty());
}

// ---- Reference counts and the ledger

TEST(StringReferences, CountsLocksAndDestroysAtZero) {
    Host host;
    auto lock = EntryOf<records::ReferenceEntry>(host, "REALLockString");
    auto unlock = EntryOf<records::ReferenceEntry>(host, "REALUnlockString");
    String* string = host.NewString("abc", kASCII);
    Ledger made = host.ledger();
    EXPECT_EQ(made.references.at("string 1 \"abc\""), 1) << Describe(made);

    lock(string);
    lock(string);
    EXPECT_EQ(host.ReferenceCount(string), 3);
    EXPECT_NE(host.ledger(), made);
    unlock(string);
    unlock(string);
    EXPECT_EQ(host.ledger(), made);

    unlock(string);
    EXPECT_EQ(host.ReferenceCount(string), 0);
    EXPECT_TRUE(host.ledger().references.empty()) << Describe(host.ledger());
    EXPECT_TRUE(host.faults().empty());
}

TEST(StringReferences, LedgerKeysShowTheBytesReadably) {
    Host host;
    String* quoted = host.NewString("say \"hi\"\n\xE9", kWindowsLatin1);
    Ledger ledger = host.ledger();
    EXPECT_EQ(ledger.references.count("string 1 \"say \\\"hi\\\"\\x0A\\xE9\""), 1u)
        << Describe(ledger);
    host.Release(quoted);
}

TEST(StringReferences, MisuseIsAFaultNotACrash) {
    Host host;
    auto lock = EntryOf<records::ReferenceEntry>(host, "REALLockString");
    auto unlock = EntryOf<records::ReferenceEntry>(host, "REALUnlockString");
    auto get = EntryOf<records::GetStringEncodingEntry>(host, "REALGetStringEncoding");
    String* string = host.NewString("abc", kASCII);
    host.Release(string);
    int stranger = 0;

    struct Misuse {
        const char* what;
        std::function<void()> act;
        const char* faultMentions;
    };
    const Misuse misuses[] = {
        {"unlock of a dead string", [&] { unlock(string); }, "already destroyed"},
        {"lock of a dead string", [&] { lock(string); }, "already destroyed"},
        {"unlock of an unknown reference", [&] { unlock(&stranger); }, "unknown string"},
        {"encoding of an unknown reference", [&] { get(&stranger); }, "unknown string"},
    };
    for (const Misuse& misuse : misuses) {
        SCOPED_TRACE(misuse.what);
        std::size_t before = host.faults().size();
        misuse.act();
        ASSERT_EQ(host.faults().size(), before + 1);
        EXPECT_NE(host.faults().back().find(misuse.faultMentions), std::string::npos)
            << host.faults().back();
    }
    EXPECT_TRUE(host.ledger().references.empty());
}

TEST(StringReferences, NilIsTheEmptyStringAndNeverAFault) {
    Host host;
    EntryOf<records::ReferenceEntry>(host, "REALLockString")(nullptr);
    EntryOf<records::ReferenceEntry>(host, "REALUnlockString")(nullptr);
    EXPECT_EQ(EntryOf<records::GetStringEncodingEntry>(host, "REALGetStringEncoding")(nullptr),
              kUnknownEncoding);
    EXPECT_TRUE(host.faults().empty());
}

TEST(BuildString, RefusesANegativeCountOrMissingBytes) {
    Host host;
    auto build = EntryOf<records::BuildStringEntry>(host, "REALBuildString");
    EXPECT_EQ(build("abc", -1), nullptr);
    EXPECT_EQ(build(nullptr, 3), nullptr);
    EXPECT_EQ(host.faults().size(), 2u);
    auto* empty = static_cast<String*>(build(nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(host.Bytes(empty), "");
    host.Release(empty);
}

// ---- String data

class StringData : public testing::Test {
  protected:
    explicit StringData(HostOptions options = {}) : host_(options) {}

    Host host_;  // first: the entries below come from it
    records::GetStringDataEntry get_ =
        EntryOf<records::GetStringDataEntry>(host_, "PluginGetStringData");
    records::DisposeStringDataEntry dispose_ =
        EntryOf<records::DisposeStringDataEntry>(host_, "PluginDisposeStringData");
};

TEST_F(StringData, FillsTextCountAndTheAskedEncoding) {
    String* string = host_.NewString("\xE9t\xE9", kWindowsLatin1);
    struct Ask {
        uint32_t encoding;
        std::string bytes;
    };
    for (const Ask& ask : {Ask{kMacRoman, "\x8Et\x8E"}, Ask{kUTF8, "\xC3\xA9t\xC3\xA9"},
                           Ask{kWindowsLatin1, "\xE9t\xE9"}, Ask{kUnknownEncoding, "\xE9t\xE9"}}) {
        SCOPED_TRACE(ask.encoding);
        StringDataRecord record{};
        ASSERT_TRUE(get_(string, ask.encoding, &record));
        EXPECT_EQ(record.encoding, ask.encoding);
        ASSERT_EQ(record.byteCount, static_cast<int32_t>(ask.bytes.size()));
        EXPECT_EQ(std::string(record.text, record.byteCount), ask.bytes);
        EXPECT_EQ(record.text[record.byteCount], 0);
        EXPECT_EQ(host_.ledger().outstandingStringData, 1);
        dispose_(&record);
        EXPECT_EQ(host_.ledger().outstandingStringData, 0);
    }
    host_.Release(string);
    EXPECT_TRUE(host_.faults().empty());
}

TEST_F(StringData, NoBytesStillGiveATextPointer) {
    String* empty = host_.NewString("", kUTF8);
    for (void* string : {static_cast<void*>(empty), static_cast<void*>(nullptr)}) {
        StringDataRecord record{};
        ASSERT_TRUE(get_(string, kWindowsLatin1, &record));
        ASSERT_NE(record.text, nullptr);
        EXPECT_EQ(record.byteCount, 0);
        EXPECT_EQ(record.text[0], 0);
        dispose_(&record);
    }
    host_.Release(empty);
    EXPECT_EQ(host_.ledger().outstandingStringData, 0);
}

TEST_F(StringData, AFailedConversionFillsNothing) {
    String* omega = host_.NewString("\xCE\xA9", kUTF8);
    String* unknownHigh = host_.NewString("\xE9", kUnknownEncoding);
    StringDataRecord record{};
    EXPECT_FALSE(get_(omega, kWindowsLatin1, &record));
    EXPECT_FALSE(get_(unknownHigh, kMacRoman, &record));
    EXPECT_EQ(record.text, nullptr);
    EXPECT_EQ(host_.ledger().outstandingStringData, 0);
    // The bytes as stored never need a conversion.
    ASSERT_TRUE(get_(unknownHigh, kUnknownEncoding, &record));
    dispose_(&record);
    host_.Release(omega);
    host_.Release(unknownHigh);
}

TEST_F(StringData, EachRecordIsItsOwnHandOut) {
    String* string = host_.NewString("abc", kASCII);
    StringDataRecord first{}, second{};
    ASSERT_TRUE(get_(string, kMacRoman, &first));
    ASSERT_TRUE(get_(string, kMacRoman, &second));
    EXPECT_NE(first.text, second.text);
    EXPECT_EQ(host_.ledger().outstandingStringData, 2);
    host_.Release(string);
    // The text outlives the string: it belongs to the record.
    EXPECT_EQ(std::string(first.text, 3), "abc");
    dispose_(&second);
    dispose_(&first);
    EXPECT_EQ(host_.ledger().outstandingStringData, 0);
    EXPECT_TRUE(host_.faults().empty());
}

// Disposed-of text blocks serve later hand-outs: each must still hold exactly its own text, and
// a record once disposed of stays disposed of even when its block is back in use.
TEST_F(StringData, ReusedBlocksHoldTheirOwnTextAndOldRecordsStayDisposed) {
    String* accented = host_.NewString("\xE9t\xE9", kWindowsLatin1);
    String* shortText = host_.NewString("ab", kASCII);
    String* longText = host_.NewString(std::string(300, 'q'), kUTF8);
    struct Ask {
        String* string;
        uint32_t encoding;
        std::string bytes;
    };
    const Ask asks[] = {{accented, kUTF8, "\xC3\xA9t\xC3\xA9"},
                        {shortText, kMacRoman, "ab"},
                        {longText, kWindowsLatin1, std::string(300, 'q')},
                        {accented, kMacRoman, "\x8Et\x8E"},
                        {shortText, kUTF8, "ab"}};
    std::vector<StringDataRecord> disposed;
    StringDataRecord held{};
    ASSERT_TRUE(get_(shortText, kASCII, &held));  // stays out throughout
    for (const Ask& ask : asks) {
        StringDataRecord record{};
        ASSERT_TRUE(get_(ask.string, ask.encoding, &record));
        ASSERT_EQ(std::string(record.text, record.byteCount), ask.bytes);
        EXPECT_EQ(record.text[record.byteCount], 0);
        EXPECT_EQ(host_.ledger().outstandingStringData, 2);
        dispose_(&record);
        disposed.push_back(record);
    }
    EXPECT_TRUE(host_.faults().empty());
    for (StringDataRecord& again : disposed) {
        std::size_t before = host_.faults().size();
        dispose_(&again);
        ASSERT_EQ(host_.faults().size(), before + 1);
        EXPECT_EQ(host_.faults().back(), "PluginDisposeStringData: record disposed of twice");
    }
    EXPECT_EQ(host_.ledger().outstandingStringData, 1);
    EXPECT_EQ(std::string(held.text, held.byteCount), "ab");
    dispose_(&held);
    EXPECT_EQ(host_.ledger().outstandingStringData, 0);
    for (String* string : {accented, shortText, longText}) {
        host_.Release(string);
    }
}

TEST_F(StringData, DisposingOfAForeignRecordIsAFaultAndFreesNothing) {
    String* string = host_.NewString("abc", kASCII);
    StringDataRecord record{};
    ASSERT_TRUE(get_(string, kMacRoman, &record));

    StringDataRecord forged = record;
    forged.handout += 1;
    StringDataRecord zeroed{};
    char heapText[] = "abc";
    StringDataRecord foreign{heapText, 3, kMacRoman, 0x1234, 0x5678};
    for (StringDataRecord* stranger : {&forged, &zeroed, &foreign}) {
        std::size_t before = host_.faults().size();
        dispose_(stranger);
        EXPECT_EQ(host_.faults().size(), before + 1);
    }
    EXPECT_EQ(host_.ledger().outstandingStringData, 1);
    EXPECT_EQ(std::string(record.text, 3), "abc");  // the real hand-out is untouched

    dispose_(&record);
    EXPECT_EQ(host_.ledger().outstandingStringData, 0);
    std::size_t before = host_.faults().size();
    dispose_(&record);
    ASSERT_EQ(host_.faults().size(), before + 1);
    EXPECT_NE(host_.faults().back().find("twice"), std::string::npos) << host_.faults().back();
    host_.Release(string);
}

class StringDataNonzero : public StringData {
  protected:
    static HostOptions Nonzero() {
        HostOptions options;
        options.nonzeroByteAfterText = true;
        return options;
    }
    StringDataNonzero() : StringData(Nonzero()) {}
};

TEST_F(StringDataNonzero, TextIsFollowedByANonzeroByte) {
    String* string = host_.NewString("abc", kASCII);
    for (uint32_t encoding : {kUnknownEncoding, kMacRoman}) {
        StringDataRecord record{};
        ASSERT_TRUE(get_(string, encoding, &record));
        EXPECT_NE(record.text[record.byteCount], 0);
        dispose_(&record);
    }
    host_.Release(string);
}

}  // namespace
}  // namespace studio
