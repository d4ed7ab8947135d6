// Start-up: the level table, the record the host receives at each level, the declarations in
// order, and registration whatever the Movie Toolbox answer or the heap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "tests/heap_counts.h"
#include "tests/plugin/expected_declarations.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/probe/probe_api.h"

namespace zyx_test {
namespace {

struct LevelCase {
    std::optional<double> version;
    int32_t level;
};

class LevelTable : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, HostVersionChoosesTheInterfaceLevel) {
    const LevelCase& levelCase = GetParam();
    auto host = LoadedHost(OptionsFor(levelCase.version));
    EXPECT_EQ(host->announcedLevel(), levelCase.level);
    const studio::Registration* registration = host->movieExtension();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->level, static_cast<uint32_t>(levelCase.level));
    EXPECT_EQ(host->ResolverQueries("REALGetRBVersion"), 1);
    EXPECT_EQ(host->ResolverQueries("RegisterPluginVersion"), 1);
}

INSTANTIATE_TEST_SUITE_P(Edges, LevelTable,
                         testing::Values(LevelCase{2013.03, 12}, LevelCase{2013.0299, 11},
                                         LevelCase{2013.0, 11}, LevelCase{2012.5, 10},
                                         LevelCase{2012.0, 10}, LevelCase{2011.9, 9},
                                         LevelCase{0.0, 9}, LevelCase{std::nullopt, 9},
                                         LevelCase{2014.0, 12}));

TEST(LevelTable, NaNReachesNoThreshold) {
    auto host = LoadedHost(OptionsFor(2013.03, ProbePath()));
    auto levelFor =
        ProbeFunction<ProbeSdkLevelForVersionFunction>(*host, "ProbeSdkLevelForVersion");
    EXPECT_EQ(levelFor(std::nan("")), 9);
    EXPECT_EQ(levelFor(-INFINITY), 9);
    EXPECT_EQ(levelFor(INFINITY), 12);
}

void ExpectTheMovieMethods(const studio::Registration& registration) {
    ASSERT_EQ(registration.methods.size(), kExpectedDeclarationCount);
    std::set<void*> functions;
    for (std::size_t i = 0; i < kExpectedDeclarationCount; ++i) {
        const studio::RegisteredMethod& method = registration.methods[i];
        EXPECT_EQ(method.declarationText, kExpectedDeclarations[i].text) << "entry " << i;
        EXPECT_EQ(method.setter != nullptr, kExpectedDeclarations[i].assignable) << "entry " << i;
        EXPECT_NE(method.function, nullptr) << "entry " << i;
        EXPECT_EQ(method.flags, 0u) << "entry " << i;
        functions.insert(method.function);
    }
    // The four declarations that take a host graphics object share one function; every other
    // declaration, overloads included, has its own.
    const auto& methods = registration.methods;
    EXPECT_EQ(methods[29].function, methods[30].function);
    EXPECT_EQ(methods[29].function, methods[46].function);
    EXPECT_EQ(methods[29].function, methods[47].function);
    EXPECT_NE(methods[21].function, methods[22].function);
    EXPECT_NE(methods[23].function, methods[24].function);
    EXPECT_EQ(functions.size(), kExpectedDeclarationCount - 3);
    EXPECT_TRUE(registration.problems.empty()) << registration.problems.front();
}

TEST(Registration, LevelsTenToTwelveHandOverTheStaticDefinition) {
    for (double version : {2012.0, 2013.0, 2013.03}) {
        auto host = LoadedHost(OptionsFor(version));
        ASSERT_EQ(host->registrations().size(), 1u);
        const studio::Registration& registration = host->registrations().front();
        EXPECT_EQ(registration.className, "movie");
        EXPECT_EQ(registration.methodItemSize, 24u);
        ASSERT_EQ(registration.words.size(), 29u);
        const auto* record = static_cast<const uint32_t*>(registration.record);
        EXPECT_EQ(record[0], registration.level) << "word 0 carries the level";
        EXPECT_EQ(record[10], 66u);
        for (int word : {2,  3,  4,  5,  6,  7,  8,  11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}) {
            EXPECT_EQ(registration.words[word], 0u) << "word " << word;
        }
        ExpectTheMovieMethods(registration);
    }
}

TEST(Registration, LevelNineGetsTheOlderLayout) {
    const std::size_t blocksBefore = zyx_heap::LiveBlockCount();
    auto host = LoadedHost(OptionsFor(2011.9));
    ASSERT_EQ(host->registrations().size(), 1u);
    const studio::Registration& registration = host->registrations().front();
    EXPECT_EQ(registration.level, 9u);
    EXPECT_EQ(registration.methodItemSize, 16u);
    ASSERT_EQ(registration.words.size(), 25u);
    EXPECT_EQ(registration.words[16], 0u);
    EXPECT_EQ(registration.words[17], 0u);
    EXPECT_EQ(registration.words[10], 66u);
    // The record handed over is the static definition, whose level-ten words stay zero.
    const auto* record = static_cast<const uint32_t*>(registration.record);
    for (int word = 25; word <= 28; ++word) {
        EXPECT_EQ(record[word], 0u) << "word " << word;
    }
    ExpectTheMovieMethods(registration);
    // Only the 100-byte record went back; the rewritten method list lives on.
    if (zyx_heap::kCounted) {
        EXPECT_EQ(zyx_heap::LiveBlockCount(), blocksBefore + 1);
    }
}

TEST(Registration, WithoutHeapForTheOlderLayoutNothingIsRegisteredAndNothingLeaks) {
    for (int spared : {0, 1}) {  // the 100-byte record, then the method list
        const std::size_t blocksBefore = zyx_heap::LiveBlockCount();
        zyx_heap::FailNextAllocations(1, spared);
        auto host = LoadedHost(OptionsFor(2011.9));
        zyx_heap::FailNextAllocations(0);
        EXPECT_TRUE(host->registrations().empty()) << "spared " << spared;
        EXPECT_EQ(host->announcedLevel(), 9);
        EXPECT_EQ(zyx_heap::LiveBlockCount(), blocksBefore) << "spared " << spared;
    }
}

TEST(Registration, GoesOnWhateverTheMovieToolboxAnswers) {
    for (int32_t answer : {1, -2020, 0}) {
        studio::HostOptions options = OptionsFor(2013.03);
        options.enterMoviesAnswer = answer;
        auto host = LoadedHost(options);
        EXPECT_EQ(host->enterMoviesCalls(), 1);
        EXPECT_EQ(host->registrations().size(), 1u) << answer;
    }
    studio::HostOptions options = OptionsFor(2013.03);
    options.without = {"REALenterMovies"};
    auto host = LoadedHost(options);
    EXPECT_EQ(host->enterMoviesCalls(), 0);
    EXPECT_EQ(host->registrations().size(), 1u);
}

// The level is announced before anything is registered, and the Movie Toolbox is asked for in
// between; a missing entry only drops its own call.
TEST(Registration, StartUpCallsTheHostInItsOrder) {
    struct OrderCase {
        std::optional<double> version;
        std::set<std::string> without;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> everyStep = {"REALGetRBVersion", "RegisterPluginVersion",
                                                "REALenterMovies", "PluginRegisterClassExtension"};
    const OrderCase cases[] = {
        {2013.03, {}, everyStep},
        {2011.9, {}, everyStep},  // level 9: rewriting the definition calls no entry
        {std::nullopt,
         {},
         {"RegisterPluginVersion", "REALenterMovies", "PluginRegisterClassExtension"}},
        {2013.03,
         {"RegisterPluginVersion"},
         {"REALGetRBVersion", "REALenterMovies", "PluginRegisterClassExtension"}},
        {2013.03,
         {"REALenterMovies"},
         {"REALGetRBVersion", "RegisterPluginVersion", "PluginRegisterClassExtension"}},
    };
    for (const OrderCase& c : cases) {
        studio::HostOptions options = OptionsFor(c.version);
        options.without = c.without;
        options.logEntryCalls = true;
        auto host = LoadedHost(options);
        EXPECT_EQ(host->EntryCalls(), c.calls)
            << c.version.value_or(0.0) << " without " << c.without.size() << " entries";
    }
}

TEST(Registration, AHostWithNoEntriesLoadsThePluginAndGetsNothing) {
    studio::HostOptions options = OptionsFor(2013.03);
    options.without.insert(AllEntryNames().begin(), AllEntryNames().end());
    auto host = LoadedHost(options);
    EXPECT_FALSE(host->announcedLevel().has_value());
    EXPECT_EQ(host->enterMoviesCalls(), 0);
    EXPECT_TRUE(host->registrations().empty());
    EXPECT_TRUE(host->faults().empty());
}

// The built plugin exports REALPluginMain and nothing else.
TEST(Exports, OnlyThePluginMain) {
    const std::string command = "nm -D --defined-only '" + PluginPath() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        const std::size_t lastSpace = text.find_last_of(' ');
        std::string name = text.substr(lastSpace + 1);
        name.erase(name.find_last_not_of("\n") + 1);
        exported.push_back(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, std::vector<std::string>{"REALPluginMain"});
}

}  // namespace
}  // namespace zyx_test
