// The method frame: the availability guard, the object test and the movie lookup, and the early
// result of every function behind the 66 declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "platform/engine/base/movie_toolbox.h"
#include "tests/plugin/expected_declarations.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/probe/probe_api.h"

namespace zyx_test {
namespace {

using studio::Type;
using studio::Value;

enum class Stop { Guard, NilObject, NoMovie };

// What a function gives when the frame stops it: one letter code per declaration, in table
// order. E error codes (0, -1, -1), S saving (0, -1, -1), I plain integers (0, 0, 0),
// D durations (0.0, -1.0, -1.0), L selection in seconds (0.0), B booleans (false),
// P pictures (nil), W graphics worlds (0, -2, -2), G graphics objects (0, -1, -1),
// Z byref outputs zeroed after the guard, N no result.
constexpr char kEarlyGroups[] =
    "EENZNZBBBBBBIEIIESSEEBBBBIIEEGGWWDPPPDINEENNNBGGWWNNNNNNEEBBNLLIII";
static_assert(sizeof(kEarlyGroups) - 1 == kExpectedDeclarationCount, "one code per declaration");

double ExpectedNumber(char group, Stop stop) {
    if (stop == Stop::Guard) {
        return 0;
    }
    switch (group) {
        case 'E':
        case 'S':
        case 'D':
        case 'G':
            return -1;
        case 'W':
            return -2;
        default:
            return 0;
    }
}

constexpr int32_t kUntouchedInteger = 77;
constexpr double kUntouchedDouble = 77.5;

// Host values for one call of a declaration, with variables for its byref parameters.
class CallArguments {
  public:
    CallArguments(studio::Host& host, const studio::Declaration& declaration) : host_(host) {
        integers_.reserve(declaration.parameters.size());
        doubles_.reserve(declaration.parameters.size());
        for (const studio::Parameter& parameter : declaration.parameters) {
            arguments_.push_back(ArgumentFor(parameter));
        }
    }
    ~CallArguments() {
        for (studio::String* string : strings_)
            host_.Release(string);
        for (studio::Object* object : objects_)
            host_.Release(object);
    }
    const std::vector<studio::Argument>& arguments() const { return arguments_; }
    const std::vector<int32_t>& integers() const { return integers_; }
    const std::vector<double>& doubles() const { return doubles_; }

  private:
    studio::Argument ArgumentFor(const studio::Parameter& parameter) {
        if (parameter.byref && parameter.type == Type::Integer) {
            integers_.push_back(kUntouchedInteger);
            return studio::Argument::ByRef(&integers_.back());
        }
        if (parameter.byref) {
            doubles_.push_back(kUntouchedDouble);
            return studio::Argument::ByRef(&doubles_.back());
        }
        switch (parameter.type) {
            case Type::Integer:
                return Value::Integer(1);  // a nonzero graphics-world handle too
            case Type::Boolean:
                return Value::Boolean(1);
            case Type::Double:
                return Value::Double(1.0);
            case Type::String:
                strings_.push_back(host_.NewString("vide", studio::kASCII));
                return Value::Text(strings_.back());
            case Type::Movie:
                objects_.push_back(host_.NewMovieObject(nullptr));
                return Value::Reference(objects_.back());
            case Type::FolderItem:
                objects_.push_back(host_.NewFolderItem("/tmp/zyx-frame-test.mov"));
                return Value::Reference(objects_.back());
            case Type::Graphics:
                objects_.push_back(host_.NewGraphics());
                return Value::Reference(objects_.back());
            default:
                ADD_FAILURE() << "no argument for type " << studio::TypeName(parameter.type);
                return Value::None();
        }
    }

    studio::Host& host_;
    std::vector<studio::Argument> arguments_;
    std::vector<int32_t> integers_;
    std::vector<double> doubles_;
    std::vector<studio::String*> strings_;
    std::vector<studio::Object*> objects_;
};

void ExpectEarlyResult(const studio::RegisteredMethod& method, const Value& result, Stop stop) {
    const char group = kEarlyGroups[method.index];
    const double expected = ExpectedNumber(group, stop);
    switch (method.declaration.result) {
        case Type::None:
            EXPECT_EQ(result.kind, Value::Kind::None);
            break;
        case Type::Integer:
            ASSERT_EQ(result.kind, Value::Kind::Integer);
            EXPECT_EQ(result.integer, static_cast<int32_t>(expected));
            break;
        case Type::Double:
            ASSERT_EQ(result.kind, Value::Kind::Double);
            EXPECT_EQ(result.number, expected);
            break;
        case Type::Boolean:
            ASSERT_EQ(result.kind, Value::Kind::Boolean);
            EXPECT_EQ(result.boolean, 0);
            break;
        case Type::Picture:
            ASSERT_EQ(result.kind, Value::Kind::Object);
            EXPECT_EQ(result.object, nullptr);
            break;
        default:
            ADD_FAILURE() << "unexpected result type";
    }
}

void ExpectVariables(const studio::RegisteredMethod& method, const CallArguments& call, Stop stop) {
    // Only the two active-segment getters write their variables before QuickTime, and not after
    // the guard.
    const bool zeroed = kEarlyGroups[method.index] == 'Z' && stop != Stop::Guard;
    for (int32_t value : call.integers()) {
        EXPECT_EQ(value, zeroed ? 0 : kUntouchedInteger);
    }
    for (double value : call.doubles()) {
        EXPECT_EQ(value, zeroed ? 0.0 : kUntouchedDouble);
    }
}

void ExpectGuardRaisedOnlyFor(const studio::Host& host, Stop stop) {
    if (stop != Stop::Guard) {
        EXPECT_TRUE(host.raised().empty());
        return;
    }
    ASSERT_EQ(host.raised().size(), 1u);
    EXPECT_EQ(host.raised()[0].className, "UnsupportedOperationException");
    EXPECT_EQ(host.raised()[0].message, "QuickTime not available");
    EXPECT_EQ(host.raised()[0].errorNumber, 0);
}

struct StopCase {
    Stop stop;
    double hostVersion;
    const char* name;
};

class EarlyResults : public testing::TestWithParam<StopCase> {};

// Every function, the 15 setters included, for one way of stopping; the ledger after each call
// is as before it.
TEST_P(EarlyResults, EveryFunctionGivesItsGroupsResult) {
    const StopCase& stopCase = GetParam();
    auto host = LoadedHost(OptionsFor(stopCase.hostVersion));
    const studio::Registration* registration = host->movieExtension();
    ASSERT_NE(registration, nullptr);
    ASSERT_EQ(registration->methods.size(), kExpectedDeclarationCount);

    studio::Object* self = nullptr;
    if (stopCase.stop != Stop::NilObject) {
        self = host->NewMovieObject(nullptr);
    }
    for (const studio::RegisteredMethod& method : registration->methods) {
        SCOPED_TRACE(method.declarationText);
        const studio::Ledger before = host->ledger();
        {
            CallArguments call(*host, method.declaration);
            const studio::Ledger withArguments = host->ledger();
            const Value result = host->Call(method, self, call.arguments());
            ExpectEarlyResult(method, result, stopCase.stop);
            ExpectVariables(method, call, stopCase.stop);
            ExpectGuardRaisedOnlyFor(*host, stopCase.stop);
            EXPECT_EQ(host->ledger(), withArguments) << studio::Describe(host->ledger());
        }
        if (method.setter != nullptr) {
            host->Assign(method, self,
                         method.declaration.result == Type::Double    ? Value::Double(1.0)
                         : method.declaration.result == Type::Boolean ? Value::Boolean(1)
                                                                      : Value::Integer(1));
            ExpectGuardRaisedOnlyFor(*host, stopCase.stop);
        }
        EXPECT_EQ(host->ledger(), before);
    }
    if (self != nullptr) {
        host->Release(self);
    }
    EXPECT_TRUE(host->faults().empty()) << host->faults().front();
}

INSTANTIATE_TEST_SUITE_P(Stops, EarlyResults,
                         testing::Values(StopCase{Stop::Guard, 2014.0, "Guard"},
                                         StopCase{Stop::NilObject, 2013.03, "NilObject"},
                                         StopCase{Stop::NoMovie, 2013.03, "NoMovie"}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

const studio::RegisteredMethod& Named(const studio::Host& host, const char* name,
                                      std::size_t parameters = 0) {
    for (const studio::RegisteredMethod* method : host.MethodsNamed(name)) {
        if (method->declaration.parameters.size() == parameters) {
            return *method;
        }
    }
    throw std::runtime_error(std::string("no method ") + name);
}

TEST(AvailabilityGuard, RaisesFrom2014OnAndNotBelowOrForNaN) {
    struct VersionCase {
        std::optional<double> version;
        bool raises;
    };
    const VersionCase cases[] = {{2014.0, true},        {2014.5, true},       {2099.0, true},
                                 {2013.9999, false},    {2013.03, false},     {0.0, false},
                                 {std::nullopt, false}, {std::nan(""), false}};
    for (const VersionCase& versionCase : cases) {
        auto host = LoadedHost(OptionsFor(versionCase.version));
        const Value duration = host->Call(Named(*host, "DurationZYX"), nullptr, {});
        SCOPED_TRACE(versionCase.version ? std::to_string(*versionCase.version) : "none");
        EXPECT_EQ(host->raised().size(), versionCase.raises ? 1u : 0u);
        EXPECT_EQ(duration.number, versionCase.raises ? 0.0 : -1.0);
    }
}

TEST(AvailabilityGuard, AnUnknownExceptionClassFallsBackToRuntimeException) {
    studio::HostOptions options = OptionsFor(2014.0);
    options.classes = {"RuntimeException", "movie"};
    auto host = LoadedHost(options);
    const studio::Ledger before = host->ledger();
    host->Call(Named(*host, "TimeScaleZYX"), nullptr, {});
    ASSERT_EQ(host->raised().size(), 1u);
    EXPECT_EQ(host->raised()[0].className, "RuntimeException");
    EXPECT_EQ(host->raised()[0].message, "QuickTime not available");
    EXPECT_EQ(host->ledger(), before);
}

TEST(GraphicsWorlds, AZeroHandleGivesMinusOneBeforeTheMovieIsLookedUp) {
    auto host = LoadedHost(OptionsFor(2013.03));
    studio::Object* self = host->NewMovieObject(nullptr);
    const std::vector<studio::Argument> zeroHandleRect = {Value::Integer(0), Value::Integer(0),
                                                          Value::Integer(0), Value::Integer(8),
                                                          Value::Integer(8)};
    for (const char* name : {"DrawMovieGWorldZYX", "ShowMovieGWorldZYX"}) {
        EXPECT_EQ(host->Call(Named(*host, name, 1), self, {Value::Integer(0)}).integer, -1) << name;
    }
    for (const char* name : {"DrawMovieGWorldIntoRectZYX", "ShowMovieGWorldIntoRectZYX"}) {
        EXPECT_EQ(host->Call(Named(*host, name, 5), self, zeroHandleRect).integer, -1) << name;
    }
    EXPECT_EQ(host->ResolverQueries("getMovieMovie"), 0) << "the movie is not looked up";
    EXPECT_EQ(host->Call(Named(*host, "DrawMovieGWorldZYX", 1), self, {Value::Integer(1)}).integer,
              -2);
    EXPECT_EQ(host->ResolverQueries("getMovieMovie"), 1);
    host->Release(self);
}

TEST(GraphicsObjects, GiveMinusOneEvenForAMovieThatIsThere) {
    auto host = LoadedHost(OptionsFor(2013.03));
    Movie movie = NewMovie(newMovieActive);
    ASSERT_NE(movie, nullptr);
    studio::Object* self = host->NewMovieObject(movie);
    studio::Object* graphics = host->NewGraphics();
    EXPECT_EQ(
        host->Call(Named(*host, "DrawMovieZYX", 1), self, {Value::Reference(graphics)}).integer,
        -1);
    const std::vector<studio::Argument> intoRect = {Value::Reference(graphics), Value::Integer(0),
                                                    Value::Integer(0), Value::Integer(16),
                                                    Value::Integer(16)};
    EXPECT_EQ(host->Call(Named(*host, "ShowMovieIntoRectZYX", 5), self, intoRect).integer, -1);
    host->Release(graphics);
    host->Release(self);
    DisposeMovie(movie);
}

TEST(AddMovieSelection, ANilSourceGivesMinusOneWithoutAsking) {
    auto host = LoadedHost(OptionsFor(2013.03));
    Movie movie = NewMovie(newMovieActive);
    studio::Object* self = host->NewMovieObject(movie);
    const Value result =
        host->Call(Named(*host, "AddMovieSelectionZYX", 1), self, {Value::Reference(nullptr)});
    EXPECT_EQ(result.integer, -1);
    EXPECT_EQ(host->ResolverQueries("getMovieMovie"), 0);
    host->Release(self);
    DisposeMovie(movie);
}

// A found entry is asked for once however often it is used; a missing one at every use.
TEST(HostEntries, FoundOnceMissingAtEveryUse) {
    auto host = LoadedHost(OptionsFor(2013.03));
    studio::Object* self = host->NewMovieObject(nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host->Call(Named(*host, "DurationZYX"), self, {}).number, -1.0);
    }
    EXPECT_EQ(host->ResolverQueries("getMovieMovie"), 1);
    host->Release(self);

    studio::HostOptions options = OptionsFor(2013.03);
    options.without = {"getMovieMovie"};
    auto lacking = LoadedHost(options);
    Movie movie = NewMovie(newMovieActive);
    studio::Object* withMovie = lacking->NewMovieObject(movie);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(lacking->Call(Named(*lacking, "DurationZYX"), withMovie, {}).number, -1.0);
        EXPECT_EQ(lacking->Call(Named(*lacking, "VolumeZYX"), withMovie, {}).integer, 0);
        EXPECT_EQ(lacking->ResolverQueries("getMovieMovie"), 2 * i);
    }
    lacking->Release(withMovie);
    DisposeMovie(movie);
}

// The guard finds its exception entries lazily too: a 2014 host that lacks them gets no
// exception, and the method still gives its guard result.
TEST(HostEntries, AGuardWithoutExceptionEntriesRaisesNothing) {
    studio::HostOptions options = OptionsFor(2014.0);
    options.without = {"PluginNewInstance"};
    auto host = LoadedHost(options);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(host->Call(Named(*host, "UpdateZYX"), nullptr, {}).integer, 0);
        EXPECT_TRUE(host->raised().empty());
        EXPECT_EQ(host->ResolverQueries("PluginNewInstance"), 2 * i)
            << "asked for the class and for RuntimeException, at every use";
    }
}

struct SecondsCase {
    double seconds;
    TimeScale scale;
    TimeValue expected;
};

TEST(TimeConversions, TruncateTowardZeroInDoublePrecision) {
    auto host = LoadedHost(OptionsFor(2013.03, ProbePath()));
    auto toTime =
        ProbeFunction<ProbeTimeValueFromSecondsFunction>(*host, "ProbeTimeValueFromSeconds");
    auto toSeconds =
        ProbeFunction<ProbeSecondsFromTimeValueFunction>(*host, "ProbeSecondsFromTimeValue");
    const SecondsCase cases[] = {{1.5, 600, 900}, {2.999, 1, 2},   {-0.0001, 600, 0},
                                 {-1.5, 1, -1},   {0.29, 100, 28}, {0.7, 10, 7},
                                 {1.999, 1, 1},   {-0.9, 1, 0},    {1.0, 0, 0}};
    for (const SecondsCase& c : cases) {
        EXPECT_EQ(toTime(c.seconds, c.scale), c.expected) << c.seconds << " at " << c.scale;
    }
    EXPECT_EQ(toSeconds(900, 600), 1.5);
    EXPECT_EQ(toSeconds(-600, 600), -1.0);
    EXPECT_EQ(toSeconds(5, 0), INFINITY);
    EXPECT_TRUE(std::isnan(toSeconds(0, 0)));
}

TEST(TimeConversions, DoublesBeyondThirtyTwoBitsAreDefined) {
    auto host = LoadedHost(OptionsFor(2013.03, ProbePath()));
    auto truncate = ProbeFunction<ProbeTruncateToInt32Function>(*host, "ProbeTruncateToInt32");
    auto toTime =
        ProbeFunction<ProbeTimeValueFromSecondsFunction>(*host, "ProbeTimeValueFromSeconds");
    EXPECT_EQ(truncate(std::nan("")), 0);
    EXPECT_EQ(truncate(INFINITY), INT32_MAX);
    EXPECT_EQ(truncate(-INFINITY), INT32_MIN);
    EXPECT_EQ(truncate(3e9), INT32_MAX);
    EXPECT_EQ(truncate(-3e9), INT32_MIN);
    EXPECT_EQ(truncate(2147483647.9), INT32_MAX);
    EXPECT_EQ(truncate(-2147483648.9), INT32_MIN);
    EXPECT_EQ(truncate(-2147483647.5), -2147483647);
    EXPECT_EQ(toTime(1e300, 600), INT32_MAX);
    EXPECT_EQ(toTime(std::nan(""), 600), 0);
}

}  // namespace
}  // namespace zyx_test
