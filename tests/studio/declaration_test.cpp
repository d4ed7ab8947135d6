#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/studio/declaration.h"

namespace studio {
namespace {

struct ExpectedParameter {
    std::string name;
    Type type;
    bool byref;
    std::optional<std::string> defaultText;
};

struct ValidCase {
    std::string text;
    std::string name;
    std::vector<ExpectedParameter> parameters;
    Type result;
};

class ValidDeclaration : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidDeclaration, ParsesIntoNameParametersAndResult) {
    const ValidCase& expected = GetParam();
    std::string error;
    std::optional<Declaration> parsed = ParseDeclaration(expected.text, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->name, expected.name);
    EXPECT_EQ(parsed->result, expected.result);
    ASSERT_EQ(parsed->parameters.size(), expected.parameters.size());
    for (std::size_t i = 0; i < expected.parameters.size(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        const Parameter& got = parsed->parameters[i];
        EXPECT_EQ(got.name, expected.parameters[i].name);
        EXPECT_EQ(got.type, expected.parameters[i].type);
        EXPECT_EQ(got.byref, expected.parameters[i].byref);
        EXPECT_EQ(got.defaultText, expected.parameters[i].defaultText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostSyntax, ValidDeclaration,
    testing::Values(
        ValidCase{"BeginFullScreenZYX(Flags as integer = 2, Play as boolean = true, "
                  "ScreenIndex as integer = -1) as integer",
                  "BeginFullScreenZYX",
                  {{"Flags", Type::Integer, false, "2"},
                   {"Play", Type::Boolean, false, "true"},
                   {"ScreenIndex", Type::Integer, false, "-1"}},
                  Type::Integer},
        ValidCase{"GetActiveSegmentFramesZYX(byref StartFrame as integer, byref DurationFrame as "
                  "integer)",
                  "GetActiveSegmentFramesZYX",
                  {{"StartFrame", Type::Integer, true, std::nullopt},
                   {"DurationFrame", Type::Integer, true, std::nullopt}},
                  Type::None},
        ValidCase{"PlayZYX", "PlayZYX", {}, Type::None},
        ValidCase{"PlayZYX()", "PlayZYX", {}, Type::None},
        ValidCase{"LoopingZYX as integer", "LoopingZYX", {}, Type::Integer},
        ValidCase{"LenB( s as string ) as integer",
                  "LenB",
                  {{"s", Type::String, false, std::nullopt}},
                  Type::Integer},
        ValidCase{
            "  Spaced\t( a  As  INTEGER ,b as Double)AS Picture  ",
            "Spaced",
            {{"a", Type::Integer, false, std::nullopt}, {"b", Type::Double, false, std::nullopt}},
            Type::Picture},
        ValidCase{"Objects(m as movie, f as FolderItem, g as graphics, p as picture) as boolean",
                  "Objects",
                  {{"m", Type::Movie, false, std::nullopt},
                   {"f", Type::FolderItem, false, std::nullopt},
                   {"g", Type::Graphics, false, std::nullopt},
                   {"p", Type::Picture, false, std::nullopt}},
                  Type::Boolean},
        ValidCase{"ByRefCase(BYREF x as double)",
                  "ByRefCase",
                  {{"x", Type::Double, true, std::nullopt}},
                  Type::None},
        ValidCase{"NamedByref(byref as integer)",
                  "NamedByref",
                  {{"byref", Type::Integer, false, std::nullopt}},
                  Type::None},
        ValidCase{"Literals(h as integer = &hFF, d as double = 2.5e-3, n as double = 7, "
                  "s as string = \"a, \"\"b\"\")\", m as movie = nil)",
                  "Literals",
                  {{"h", Type::Integer, false, "&hFF"},
                   {"d", Type::Double, false, "2.5e-3"},
                   {"n", Type::Double, false, "7"},
                   {"s", Type::String, false, "\"a, \"\"b\"\")\""},
                   {"m", Type::Movie, false, "nil"}},
                  Type::None},
        ValidCase{
            "Extremes(a as integer = -2147483648, b as integer = 2147483647)",
            "Extremes",
            {{"a", Type::Integer, false, "-2147483648"}, {"b", Type::Integer, false, "2147483647"}},
            Type::None}));

struct InvalidCase {
    std::string text;
    std::string errorMentions;
};

class InvalidDeclaration : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidDeclaration, GivesNoDeclarationAndSaysWhy) {
    std::string error;
    EXPECT_FALSE(ParseDeclaration(GetParam().text, &error));
    EXPECT_NE(error.find(GetParam().errorMentions), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    HostSyntax, InvalidDeclaration,
    testing::Values(InvalidCase{"", "method name"}, InvalidCase{"   ", "method name"},
                    InvalidCase{"1Play", "method name"},
                    InvalidCase{"Play as intger", "unknown type \"intger\""},
                    InvalidCase{"Play(a as single)", "unknown type \"single\""},
                    InvalidCase{"Play as", "type after"}, InvalidCase{"Play(a integer)", "\"as\""},
                    InvalidCase{"Play(a)", "\"as\""},
                    InvalidCase{"Play(a as integer", "\",\" or \")\""},
                    InvalidCase{"Play(a as integer,)", "parameter name"},
                    InvalidCase{"Play(, a as integer)", "parameter name"},
                    InvalidCase{"Play(a as integer b as integer)", "\",\" or \")\""},
                    InvalidCase{"Play(a as integer, A as double)", "appears twice"},
                    InvalidCase{"Play(a as integer =)", "default value"},
                    InvalidCase{"Play(byref a as integer = 1)", "byref"},
                    InvalidCase{"Play(a as integer = true)", "does not fit"},
                    InvalidCase{"Play(a as integer = 2147483648)", "does not fit"},
                    InvalidCase{"Play(a as integer = 1.5)", "does not fit"},
                    InvalidCase{"Play(a as boolean = 1)", "does not fit"},
                    InvalidCase{"Play(a as double = x)", "does not fit"},
                    InvalidCase{"Play(a as string = abc)", "does not fit"},
                    InvalidCase{"Play(a as string = \"a\"b\")", "does not fit"},
                    InvalidCase{"Play(m as movie = 0)", "does not fit"},
                    InvalidCase{"Play as integer extra", "unexpected text"},
                    InvalidCase{"Play() ]", "unexpected text"},
                    InvalidCase{"Play integer", "\"as\""}));

TEST(TypeName, SpellsEachTypeAsTheParserReadsIt) {
    for (Type type : {Type::Integer, Type::Boolean, Type::Double, Type::String, Type::Movie,
                      Type::FolderItem, Type::Graphics, Type::Picture}) {
        std::string text = "F as " + std::string(TypeName(type));
        std::optional<Declaration> parsed = ParseDeclaration(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->result, type) << text;
    }
    EXPECT_EQ(TypeName(Type::None), "");
}

}  // namespace
}  // namespace studio
