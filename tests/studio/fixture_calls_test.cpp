// The host against its own fixture plugin: both record layouts, and calls of every parameter
// and result type by declaration, independently of the real plugin.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/studio/host.h"
#ifndef _WIN32
#include "platform/win32/win32_control.h"  // block counts: only the Linux Windows layer keeps them
#endif
#include "studio_support.h"
#include "tests/temporary_folder.h"

namespace studio {
namespace {

HostOptions FixtureOptions(std::optional<double> version = 2013.03) {
    HostOptions options;
    options.pluginPath = studio_test::FixturePluginPath();
    options.version = version;
    return options;
}

const char* const kFixtureDeclarations[] = {
    "SelfAddressZYX as integer",
    "DigitsZYX(hundreds as integer, tens as integer, ones as integer) as integer",
    "BooleanByteZYX(flag as boolean) as integer",
    "RawBooleanZYX(value as integer) as boolean",
    "MixZYX(a as integer, x as double, flag as boolean, y as double) as double",
    "SwapZYX(byref i as integer, byref d as double)",
    "TextLengthZYX(text as string) as integer",
    "TextByteZYX(text as string, index as integer) as integer",
    "SameMovieZYX(other as movie) as boolean",
    "IsNilGraphicsZYX(g as graphics) as boolean",
    "PathLengthZYX(file as folderitem) as integer",
    "MakePictureZYX(width as integer, height as integer) as picture",
    "RaiseZYX(message as string)",
    "DefaultsZYX(a as integer = &hFF, flag as boolean = true, x as double = 2.5, text as string = "
    "\"abc\") as double",
    "NothingZYX",
    "QuotientZYX(dividend as double, divisor as double) as double",
    "PickZYX(a as integer) as integer",
    "PickZYX(a as integer, b as integer, c as integer = 7) as integer",
    "EchoZYX(text as string) as string",
    "HasMovieZYX(other as movie) as boolean",
    "PaintZYX(GWorldHandle as integer, x as integer, y as integer, argb as integer) as integer",
    "LevelZYX as integer",
    "RatioZYX as double",
    "FlagZYX as boolean",
};

// ---- Registration in both layouts

struct LayoutCase {
    std::optional<double> version;
    uint32_t level;
    std::size_t words;
    std::size_t itemSize;
};

class FixtureLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(FixtureLayout, HostReadsTheRecordByItsStructureVersion) {
    const LayoutCase& expected = GetParam();
    Host host(FixtureOptions(expected.version));
    std::string error;
    ASSERT_TRUE(host.Load(&error)) << error;

    EXPECT_EQ(host.announcedLevel(), static_cast<int32_t>(expected.level));
    EXPECT_EQ(host.enterMoviesCalls(), 1);
    ASSERT_EQ(host.registrations().size(), 1u);
    const Registration* registration = host.movieExtension();
    ASSERT_EQ(registration, &host.registrations()[0]);
    EXPECT_TRUE(registration->problems.empty()) << registration->problems[0];
    EXPECT_EQ(registration->level, expected.level);
    EXPECT_EQ(registration->className, "movie");
    ASSERT_EQ(registration->words.size(), expected.words);
    EXPECT_EQ(registration->words[0], expected.level);
    EXPECT_EQ(registration->methodItemSize, expected.itemSize);
    EXPECT_EQ(registration->words[10], std::size(kFixtureDeclarations));

    ASSERT_EQ(registration->methods.size(), std::size(kFixtureDeclarations));
    for (std::size_t i = 0; i < registration->methods.size(); ++i) {
        const RegisteredMethod& method = registration->methods[i];
        EXPECT_EQ(method.index, i);
        EXPECT_EQ(method.declarationText, kFixtureDeclarations[i]);
        EXPECT_NE(method.function, nullptr);
        bool property = method.declaration.name == "LevelZYX" ||
                        method.declaration.name == "RatioZYX" ||
                        method.declaration.name == "FlagZYX";
        EXPECT_EQ(method.setter != nullptr, property) << method.declarationText;
    }

    // The functions read at this layout are the right ones.
    Object* self = host.NewMovieObject(nullptr);
    const RegisteredMethod& digits = *host.MethodsNamed("digitszyx").at(0);
    EXPECT_EQ(
        host.Call(digits, self, {Value::Integer(4), Value::Integer(5), Value::Integer(6)}).integer,
        456);
    host.Release(self);
    EXPECT_TRUE(host.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Levels, FixtureLayout,
                         testing::Values(LayoutCase{std::nullopt, 9, 25, 16},
                                         LayoutCase{2011.9, 9, 25, 16},
                                         LayoutCase{2012.0, 10, 29, 24},
                                         LayoutCase{2013.0, 11, 29, 24},
                                         LayoutCase{2013.03, 12, 29, 24}));

TEST(FixtureLoading, WithoutEntriesThePluginRegistersLess) {
    HostOptions options = FixtureOptions();
    options.without = {"PluginRegisterClassExtension", "RegisterPluginVersion"};
    Host host(options);
    ASSERT_TRUE(host.Load());
    EXPECT_FALSE(host.announcedLevel());
    EXPECT_TRUE(host.registrations().empty());
    EXPECT_EQ(host.movieExtension(), nullptr);
    EXPECT_TRUE(host.MethodsNamed("NothingZYX").empty());
    EXPECT_EQ(host.ResolverQueries("PluginRegisterClassExtension"), 1);
}

TEST(FixtureLoading, EachHostHasItsOwnCopyOfThePlugin) {
    Host first(FixtureOptions());
    Host second(FixtureOptions());
    ASSERT_TRUE(first.Load());
    ASSERT_TRUE(second.Load());
    auto calls = [](const Host& host) {
        auto count = reinterpret_cast<int32_t (*)()>(host.PluginSymbol("FixtureNothingCalls"));
        return count != nullptr ? count() : -1;
    };
    Object* self = first.NewMovieObject(nullptr);
    const RegisteredMethod& nothing = *first.MethodsNamed("NothingZYX").at(0);
    first.Call(nothing, self, {});
    first.Call(nothing, self, {});
    EXPECT_EQ(calls(first), 2);
    EXPECT_EQ(calls(second), 0);
    EXPECT_NE(first.MethodsNamed("NothingZYX")[0]->function,
              second.MethodsNamed("NothingZYX")[0]->function);
    first.Release(self);
}

TEST(FixtureLoading, FailuresAreReportedNotFatal) {
    const zyx_test::TemporaryFolder folder("studio-not-a-plugin");
    const std::string notALibrary = folder.File("plugin.so");
    std::ofstream(notALibrary) << "not a shared library";
    struct Case {
        const char* what;
        std::string path;
        const char* mentions;
    };
    for (const Case& c :
         {Case{"missing file", "/nonexistent/plugin.so", "cannot read"},
          Case{"not a library", notALibrary, "cannot load"},
          Case{"no REALPluginMain", studio_test::BinPath(studio_test::LibraryFileName("qtengine")),
               "no REALPluginMain"}}) {
        SCOPED_TRACE(c.what);
        HostOptions options;
        options.pluginPath = c.path;
        Host host(options);
        std::string error;
        EXPECT_FALSE(host.Load(&error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }

    Host twice(FixtureOptions());
    ASSERT_TRUE(twice.Load());
    EXPECT_FALSE(twice.Load());
}

// ---- Calls by declaration

class FixtureCalls : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host_.Load(&error)) << error;
        self_ = host_.NewMovieObject(nullptr);
        before_ = host_.ledger();
    }
    void TearDown() override {
        EXPECT_EQ(host_.ledger(), before_) << Describe(host_.ledger());
        host_.Release(self_);
    }
    const RegisteredMethod& Method(const char* name) {
        std::vector<const RegisteredMethod*> found = host_.MethodsNamed(name);
        EXPECT_EQ(found.size(), 1u) << name;
        return *found.at(0);
    }
    Value Call(const char* name, const std::vector<Argument>& arguments = {}) {
        return host_.Call(Method(name), self_, arguments);
    }
    int32_t NothingCalls() {
        return reinterpret_cast<int32_t (*)()>(host_.PluginSymbol("FixtureNothingCalls"))();
    }

    Host host_{FixtureOptions()};
    Object* self_ = nullptr;
    Ledger before_;
};

TEST_F(FixtureCalls, ObjectComesFirst) {
    Value result = Call("SelfAddressZYX");
    EXPECT_EQ(result.kind, Value::Kind::Integer);
    EXPECT_EQ(result.integer, static_cast<int32_t>(reinterpret_cast<uintptr_t>(self_)));
    EXPECT_EQ(host_.Call(Method("SelfAddressZYX"), nullptr, {}).integer, 0);
}

TEST_F(FixtureCalls, IntegersArriveInDeclarationOrder) {
    struct Case {
        int32_t hundreds, tens, ones;
    };
    for (const Case& c : {Case{1, 2, 3}, Case{-4, 0, 9}, Case{0x7FFF, -1, -1}}) {
        Value result = Call("DigitsZYX", {Value::Integer(c.hundreds), Value::Integer(c.tens),
                                          Value::Integer(c.ones)});
        EXPECT_EQ(result.integer, c.hundreds * 100 + c.tens * 10 + c.ones);
    }
}

TEST_F(FixtureCalls, BooleansTravelAsTheirRawByte) {
    for (uint8_t byte : {0, 1, 2, 0x80, 0xFF}) {
        EXPECT_EQ(Call("BooleanByteZYX", {Value::Boolean(byte)}).integer, byte);
    }
    for (int32_t value : {0, 1, 2, 0x7F, 0x1FE}) {
        Value result = Call("RawBooleanZYX", {Value::Integer(value)});
        EXPECT_EQ(result.kind, Value::Kind::Boolean);
        EXPECT_EQ(result.boolean, static_cast<uint8_t>(value)) << value;
    }
}

TEST_F(FixtureCalls, DoublesGoByValueBesideOtherTypes) {
    struct Case {
        int32_t a;
        double x;
        uint8_t flag;
        double y;
    };
    for (const Case& c :
         {Case{1, 0.5, 1, 0.25}, Case{-3, -1e-3, 0, 1e300}, Case{7, 2.0, 9, -0.0}}) {
        Value result = Call("MixZYX", {Value::Integer(c.a), Value::Double(c.x),
                                       Value::Boolean(c.flag), Value::Double(c.y)});
        EXPECT_EQ(result.kind, Value::Kind::Double);
        EXPECT_EQ(result.number, c.a * 1e6 + c.x * 1e3 + c.flag + c.y);
    }
    // An integer is accepted where a double is declared.
    EXPECT_EQ(
        Call("MixZYX", {Value::Integer(0), Value::Integer(2), Value::Boolean(0), Value::Integer(1)})
            .number,
        2001.0);
}

TEST_F(FixtureCalls, ByrefPassesTheVariablesAddress) {
    int32_t integer = 12;
    double number = -7.75;
    Value result = Call("SwapZYX", {Argument::ByRef(&integer), Argument::ByRef(&number)});
    EXPECT_EQ(result.kind, Value::Kind::None);
    EXPECT_EQ(integer, -7);
    EXPECT_EQ(number, 12.0);
}

TEST_F(FixtureCalls, StringsArriveAsTheirRecords) {
    String* text = host_.NewString("h\xE9llo", kWindowsLatin1);
    EXPECT_EQ(Call("TextLengthZYX", {Value::Text(text)}).integer, 5);
    std::string bytes = host_.Bytes(text);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Call("TextByteZYX", {Value::Text(text), Value::Integer(i)}).integer,
                  static_cast<unsigned char>(bytes[i]));
    }
    EXPECT_EQ(Call("TextByteZYX", {Value::Text(text), Value::Integer(5)}).integer, 0);
    EXPECT_EQ(Call("TextLengthZYX", {Value::Text(nullptr)}).integer, -1);
    EXPECT_EQ(Call("TextLengthZYX", {Value::None()}).integer, -1);
    host_.Release(text);
}

TEST_F(FixtureCalls, ObjectsArriveAsTheirReferences) {
    Object* other = host_.NewMovieObject(nullptr);
    Object* graphics = host_.NewGraphics();
    EXPECT_EQ(Call("SameMovieZYX", {Value::Reference(self_)}).boolean, 1);
    EXPECT_EQ(Call("SameMovieZYX", {Value::Reference(other)}).boolean, 0);
    EXPECT_EQ(Call("IsNilGraphicsZYX", {Value::Reference(nullptr)}).boolean, 1);
    EXPECT_EQ(Call("IsNilGraphicsZYX", {Value::Reference(graphics)}).boolean, 0);
    host_.Release(graphics);
    host_.Release(other);
}

TEST_F(FixtureCalls, EntriesWorkFromInsideACall) {
    Object* folder = host_.NewFolderItem("/tmp/movies/caf\xC3\xA9.mov");
    EXPECT_EQ(Call("PathLengthZYX", {Value::Reference(folder)}).integer,
              static_cast<int32_t>(std::string("/tmp/movies/caf\xC3\xA9.mov").size()));
    host_.Release(folder);
    EXPECT_TRUE(host_.faults().empty());
}

TEST_F(FixtureCalls, PictureResultComesWithOneReferenceForTheCaller) {
#ifndef _WIN32
    std::size_t blocksBefore = win32_control::LiveBlockCount();
#endif
    Value result = Call("MakePictureZYX", {Value::Integer(4), Value::Integer(3)});
    ASSERT_EQ(result.kind, Value::Kind::Object);
    ASSERT_NE(result.object, nullptr);
    EXPECT_EQ(host_.ClassOf(result.object), "picture");
    EXPECT_EQ(host_.ReferenceCount(result.object), 1);
    int width = 0, height = 0;
    ASSERT_TRUE(host_.PictureSize(result.object, &width, &height));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
#ifndef _WIN32
    EXPECT_EQ(win32_control::LiveBlockCount(), blocksBefore + 1);
#endif
    host_.Release(result.object);
#ifndef _WIN32
    EXPECT_EQ(win32_control::LiveBlockCount(), blocksBefore);
#endif
}

TEST_F(FixtureCalls, RaisedExceptionsBelongToTheCallThatRaisedThem) {
    String* message = host_.NewString("not here", kASCII);
    Call("RaiseZYX", {Value::Text(message)});
    ASSERT_EQ(host_.raised().size(), 1u);
    EXPECT_EQ(host_.raised()[0].className, "UnsupportedOperationException");
    EXPECT_EQ(host_.raised()[0].message, "not here");
    EXPECT_EQ(host_.raised()[0].errorNumber, 7);
    Call("NothingZYX");
    EXPECT_TRUE(host_.raised().empty());
    host_.Release(message);
}

TEST_F(FixtureCalls, LeftOutParametersTakeTheirDefaults) {
    auto expected = [](int32_t a, uint8_t flag, double x, int length) {
        return a + flag * 1e3 + x * 1e4 + length * 1e6;
    };
    EXPECT_EQ(Call("DefaultsZYX").number, expected(0xFF, 1, 2.5, 3));
    EXPECT_EQ(Call("DefaultsZYX", {Value::Integer(-1), Value::Boolean(0)}).number,
              expected(-1, 0, 2.5, 3));
    String* text = host_.NewString("xy", kASCII);
    EXPECT_EQ(Call("DefaultsZYX",
                   {Value::Integer(2), Value::Boolean(2), Value::Double(0.5), Value::Text(text)})
                  .number,
              expected(2, 2, 0.5, 2));
    host_.Release(text);
}

TEST_F(FixtureCalls, ComputedPropertiesAreAssignedThroughTheirSetters) {
    host_.Assign(Method("LevelZYX"), self_, Value::Integer(-77));
    EXPECT_EQ(Call("LevelZYX").integer, -77);
    host_.Assign(Method("RatioZYX"), self_, Value::Double(0.125));
    EXPECT_EQ(Call("RatioZYX").number, 0.125);
    host_.Assign(Method("RatioZYX"), self_, Value::Integer(3));
    EXPECT_EQ(Call("RatioZYX").number, 3.0);
    host_.Assign(Method("FlagZYX"), self_, Value::Boolean(0x42));
    EXPECT_EQ(Call("FlagZYX").boolean, 0x42);
    EXPECT_TRUE(host_.faults().empty());
}

TEST_F(FixtureCalls, CallsThatCannotBeMadeAreFaultsAndNotMade) {
    int32_t integer = 0;
    double number = 0;
    struct Misuse {
        const char* what;
        const char* method;
        std::vector<Argument> arguments;
    };
    const Misuse misuses[] = {
        {"too many arguments", "NothingZYX", {Value::Integer(1)}},
        {"a missing argument without default", "DigitsZYX", {Value::Integer(1)}},
        {"a double for an integer",
         "DigitsZYX",
         {Value::Double(1), Value::Integer(2), Value::Integer(3)}},
        {"an integer for a boolean", "BooleanByteZYX", {Value::Integer(1)}},
        {"an object for a string", "TextLengthZYX", {Value::Reference(self_)}},
        {"a string for an object", "SameMovieZYX", {Value::Text(nullptr)}},
        {"a value for a byref", "SwapZYX", {Value::Integer(1), Argument::ByRef(&number)}},
        {"a double variable for a byref integer",
         "SwapZYX",
         {Argument::ByRef(&number), Argument::ByRef(&number)}},
        {"a variable for a value",
         "DigitsZYX",
         {Argument::ByRef(&integer), Value::Integer(2), Value::Integer(3)}},
    };
    for (const Misuse& misuse : misuses) {
        SCOPED_TRACE(misuse.what);
        std::size_t faults = host_.faults().size();
        Value result = host_.Call(Method(misuse.method), self_, misuse.arguments);
        EXPECT_EQ(result.kind, Value::Kind::None);
        EXPECT_EQ(host_.faults().size(), faults + 1);
    }
    EXPECT_EQ(NothingCalls(), 0);
    EXPECT_EQ(integer, 0);

    std::size_t faults = host_.faults().size();
    host_.Assign(Method("NothingZYX"), self_, Value::Integer(1));
    host_.Assign(Method("DigitsZYX"), self_, Value::Integer(1));
    host_.Assign(Method("LevelZYX"), self_, Value::Double(1.5));
    EXPECT_EQ(host_.faults().size(), faults + 3);
    EXPECT_EQ(Call("LevelZYX").integer, 0);
}

}  // namespace
}  // namespace studio
