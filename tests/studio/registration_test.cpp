// Reading class definitions handed to "PluginRegisterClassExtension", built here word by word.
// Records and method lists sit in blocks of exactly their size, so that the address sanitizer
// catches a host reading past either.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "studio_support.h"

namespace studio {
namespace {

using studio_test::EntryOf;

void Implementation() {}
void Setter() {}

uint32_t Word(const void* pointer) {
    uint32_t word;
    std::memcpy(&word, &pointer, sizeof word);
    return word;
}

struct PlannedMethod {
    const void* function = reinterpret_cast<const void*>(&Implementation);
    const void* setter = nullptr;
    const char* declaration = "PlayZYX";
    uint32_t flags = 0;
};

struct Definition {
    uint32_t level = 12;
    const char* className = "movie";
    std::vector<PlannedMethod> methods = std::vector<PlannedMethod>(1);
    std::optional<uint32_t> methodCount;  // the count word, when it differs from the list
    bool noList = false;

    std::vector<uint32_t> words;
    std::vector<uint32_t> items;

    void* Build() {
        bool level9 = level == 9;
        std::size_t itemWords = level9 ? 4 : 6;
        items.assign(methods.size() * itemWords, 0);
        for (std::size_t i = 0; i < methods.size(); ++i) {
            uint32_t* item = items.data() + i * itemWords;
            item[0] = Word(methods[i].function);
            item[1] = Word(methods[i].setter);
            item[2] = Word(methods[i].declaration);
            item[3] = methods[i].flags;
            if (!level9) {
                item[4] = 0xDEADBEEF;  // attributes: must not be mistaken for the next item
                item[5] = 3;
            }
        }
        words.assign(level9 ? 25 : 29, 0);
        words[0] = level;
        words[1] = Word(className);
        words[9] = noList || items.empty() ? 0 : Word(items.data());
        words[10] = methodCount.value_or(static_cast<uint32_t>(methods.size()));
        return words.data();
    }
};

const Registration& Register(Host& host, Definition& definition) {
    EntryOf<records::RegisterClassExtensionEntry>(
        host, "PluginRegisterClassExtension")(definition.Build());
    return host.registrations().back();
}

TEST(Registration, Level9RecordHas25WordsAnd16ByteItems) {
    Host host;
    Definition definition;
    definition.level = 9;
    definition.methods = {
        PlannedMethod{},
        PlannedMethod{reinterpret_cast<const void*>(&Implementation),
                      reinterpret_cast<const void*>(&Setter), "VolumeZYX as integer", 5},
    };
    const Registration& read = Register(host, definition);
    EXPECT_TRUE(read.problems.empty()) << read.problems[0];
    EXPECT_EQ(read.record, definition.words.data());
    EXPECT_EQ(read.level, 9u);
    EXPECT_EQ(read.words, definition.words);
    EXPECT_EQ(read.methodItemSize, 16u);
    EXPECT_EQ(read.className, "movie");
    ASSERT_EQ(read.methods.size(), 2u);
    EXPECT_EQ(read.methods[1].index, 1u);
    EXPECT_EQ(read.methods[1].function, reinterpret_cast<void*>(&Implementation));
    EXPECT_EQ(read.methods[1].setter, reinterpret_cast<void*>(&Setter));
    EXPECT_EQ(read.methods[1].declarationText, "VolumeZYX as integer");
    EXPECT_EQ(read.methods[1].declaration.result, Type::Integer);
    EXPECT_EQ(read.methods[1].flags, 5u);
    EXPECT_EQ(host.movieExtension(), &read);
    EXPECT_EQ(host.MethodsNamed("volumezyx").size(), 1u);
}

TEST(Registration, LaterLevelsHave29WordsAnd24ByteItems) {
    for (uint32_t level : {10u, 11u, 12u}) {
        SCOPED_TRACE(level);
        Host host;
        Definition definition;
        definition.level = level;
        definition.methods = {PlannedMethod{}, PlannedMethod{}, PlannedMethod{}};
        definition.methods[2].declaration = "StopZYX(now as boolean)";
        const Registration& read = Register(host, definition);
        EXPECT_TRUE(read.problems.empty()) << read.problems[0];
        EXPECT_EQ(read.words, definition.words);
        EXPECT_EQ(read.methodItemSize, 24u);
        ASSERT_EQ(read.methods.size(), 3u);
        EXPECT_EQ(read.methods[2].declarationText, "StopZYX(now as boolean)");
        EXPECT_EQ(read.methods[2].flags, 0u);
    }
}

TEST(Registration, OverloadsAreFoundTogetherInListOrder) {
    Host host;
    Definition definition;
    definition.methods = {PlannedMethod{}, PlannedMethod{}, PlannedMethod{}};
    definition.methods[0].declaration = "NextZYX(a as integer)";
    definition.methods[1].declaration = "OtherZYX";
    definition.methods[2].declaration = "NextZYX(a as integer, b as double)";
    Register(host, definition);
    std::vector<const RegisteredMethod*> found = host.MethodsNamed("NEXTZYX");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->index, 0u);
    EXPECT_EQ(found[1]->index, 2u);
}

struct ProblemCase {
    const char* what;
    Definition definition;
    const char* problemMentions;
    std::size_t methodsRead;
};

class RegistrationProblem : public testing::TestWithParam<ProblemCase> {};

TEST_P(RegistrationProblem, IsRecordedAndNothingBreaks) {
    Host host;
    ProblemCase c = GetParam();
    const Registration& read = Register(host, c.definition);
    ASSERT_FALSE(read.problems.empty());
    bool mentioned = false;
    for (const std::string& problem : read.problems) {
        mentioned = mentioned || problem.find(c.problemMentions) != std::string::npos;
    }
    EXPECT_TRUE(mentioned) << read.problems[0];
    EXPECT_EQ(read.methods.size(), c.methodsRead);
}

Definition With(void (*change)(Definition&)) {
    Definition definition;
    change(definition);
    return definition;
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, RegistrationProblem,
    testing::Values(
        ProblemCase{"unknown version", With([](Definition& d) { d.level = 7; }),
                    "structure version 7", 0},
        ProblemCase{"declaration that does not parse",
                    With([](Definition& d) { d.methods[0].declaration = "Play as intger"; }),
                    "method 0 \"Play as intger\": unknown type", 1},
        ProblemCase{"no declaration",
                    With([](Definition& d) { d.methods[0].declaration = nullptr; }),
                    "no declaration", 1},
        ProblemCase{"no function", With([](Definition& d) { d.methods[0].function = nullptr; }),
                    "no function", 1},
        ProblemCase{"no class name", With([](Definition& d) { d.className = nullptr; }),
                    "no class name", 1},
        ProblemCase{"unbelievable count", With([](Definition& d) { d.methodCount = 1u << 20; }),
                    "not believable", 0},
        ProblemCase{"count without a list", With([](Definition& d) { d.noList = true; }),
                    "no method list", 0}));

TEST(Registration, AStructureVersionOtherThanTheAnnouncedLevelIsAProblem) {
    Host host;
    EntryOf<records::RegisterPluginVersionEntry>(host, "RegisterPluginVersion")(12);
    Definition definition;
    definition.level = 9;
    const Registration& read = Register(host, definition);
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_NE(read.problems[0].find("announced"), std::string::npos) << read.problems[0];
}

TEST(Registration, NoRecordAtAll) {
    Host host;
    EntryOf<records::RegisterClassExtensionEntry>(host, "PluginRegisterClassExtension")(nullptr);
    ASSERT_EQ(host.registrations().size(), 1u);
    EXPECT_FALSE(host.registrations()[0].problems.empty());
    EXPECT_EQ(host.movieExtension(), nullptr);
}

TEST(Registration, AMethodWhoseDeclarationDidNotParseIsNotCalled) {
    Host host;
    Definition definition;
    definition.methods[0].declaration = "Broken(";
    const Registration& read = Register(host, definition);
    Object* self = host.NewMovieObject(nullptr);
    EXPECT_EQ(host.Call(read.methods[0], self, {}).kind, Value::Kind::None);
    EXPECT_EQ(host.faults().size(), 1u);
    host.Release(self);
}

int gWideCalls = 0;
double Wide(void*, double a, double, double, double, double) {
    ++gWideCalls;
    return a;
}
TEST(Registration, AMethodOfAShapeTheHostCannotCallIsAFaultAndIsNeverCalled) {
    Host host;
    Definition definition;
    definition.methods = {PlannedMethod{}, PlannedMethod{}};
    definition.methods[0].function = reinterpret_cast<const void*>(&Wide);
    definition.methods[0].declaration =
        "WideZYX(a as double, b as double, c as double, d as double, e as double) as double";
    const Registration& read = Register(host, definition);
    EXPECT_TRUE(read.problems.empty()) << read.problems[0];  // it reads and parses
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_NE(host.faults()[0].find("method 0 \"WideZYX("), std::string::npos) << host.faults()[0];
    EXPECT_NE(host.faults()[0].find("d(ddddd)"), std::string::npos) << host.faults()[0];

    Object* self = host.NewMovieObject(nullptr);
    gWideCalls = 0;
    std::vector<Argument> five(5, Argument(Value::Double(1.5)));
    EXPECT_EQ(host.Call(read.methods[0], self, five).kind, Value::Kind::None);
    EXPECT_EQ(gWideCalls, 0);
    EXPECT_EQ(host.faults().size(), 2u);
    host.Release(self);
}

}  // namespace
}  // namespace studio
