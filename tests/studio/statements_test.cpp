// zyxhost's statements as written: every form and value, and what does not parse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/studio/statements.h"

namespace studio {
namespace script {
namespace {

using Form = Statement::Form;
using Kind = Operand::Kind;

Operand Int(int32_t value) {
    Operand operand;
    operand.kind = Kind::Integer;
    operand.integer = value;
    return operand;
}
Operand Dbl(double value) {
    Operand operand;
    operand.kind = Kind::Double;
    operand.number = value;
    return operand;
}
Operand Bool(bool value) {
    Operand operand;
    operand.kind = Kind::Boolean;
    operand.boolean = value;
    return operand;
}
Operand Nil() {
    return Operand{};
}
Operand Str(std::string text) {
    Operand operand;
    operand.kind = Kind::String;
    operand.text = std::move(text);
    return operand;
}
Operand Var(std::string name) {
    Operand operand;
    operand.kind = Kind::Variable;
    operand.text = std::move(name);
    return operand;
}

// Equal operands, doubles bit for bit (so -0.0 is not 0.0).
testing::AssertionResult SameOperand(const Operand& actual, const Operand& expected) {
    bool same = actual.kind == expected.kind && actual.integer == expected.integer &&
                actual.boolean == expected.boolean && actual.text == expected.text &&
                std::signbit(actual.number) == std::signbit(expected.number) &&
                actual.number == expected.number;
    if (same) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "kind " << static_cast<int>(actual.kind) << " integer " << actual.integer
           << " number " << actual.number << " boolean " << actual.boolean << " text \""
           << actual.text << "\"";
}

struct ParseCase {
    const char* text;
    Form form;
    const char* name;
    std::vector<Operand> operands;
    int32_t width = 0;
    int32_t height = 0;
    int32_t milliseconds = 0;
};

class StatementForms : public testing::TestWithParam<ParseCase> {};

TEST_P(StatementForms, ParseIntoTheirParts) {
    const ParseCase& c = GetParam();
    std::string error;
    std::optional<Statement> statement = ParseStatement(c.text, &error);
    ASSERT_TRUE(statement) << c.text << ": " << error;
    EXPECT_EQ(statement->text, c.text);
    EXPECT_EQ(statement->form, c.form);
    EXPECT_EQ(statement->name, c.name);
    ASSERT_EQ(statement->operands.size(), c.operands.size());
    for (std::size_t i = 0; i < c.operands.size(); ++i) {
        EXPECT_TRUE(SameOperand(statement->operands[i], c.operands[i])) << "operand " << i;
    }
    EXPECT_EQ(statement->width, c.width);
    EXPECT_EQ(statement->height, c.height);
    EXPECT_EQ(statement->milliseconds, c.milliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatementForms,
    testing::Values(
        // Calls
        ParseCase{"PlayZYX", Form::Call, "PlayZYX", {}},
        ParseCase{"  PlayZYX  ", Form::Call, "PlayZYX", {}},
        ParseCase{"PlayZYX()", Form::Call, "PlayZYX", {}},
        ParseCase{"DigitsZYX(1, -2,3)", Form::Call, "DigitsZYX", {Int(1), Int(-2), Int(3)}},
        ParseCase{
            "f( 2147483647 , -2147483648 )", Form::Call, "f", {Int(2147483647), Int(INT32_MIN)}},
        // &h values are 32-bit patterns
        ParseCase{"f(&hFF, &h0, &HffFFffFF, &h80000000)",
                  Form::Call,
                  "f",
                  {Int(255), Int(0), Int(-1), Int(INT32_MIN)}},
        // Doubles
        ParseCase{"f(1.5, 2e-3, -0.0, .25, 5., 1E+20)",
                  Form::Call,
                  "f",
                  {Dbl(1.5), Dbl(2e-3), Dbl(-0.0), Dbl(0.25), Dbl(5.0), Dbl(1e20)}},
        // Words, in any case
        ParseCase{"f(true, FALSE, Nil, someVar)",
                  Form::Call,
                  "f",
                  {Bool(true), Bool(false), Nil(), Var("someVar")}},
        // Strings: "" inside is a quote; "" alone is empty
        ParseCase{"f(\"a b\", \"\", \"say \"\"hi\"\"\", \"(,)\")",
                  Form::Call,
                  "f",
                  {Str("a b"), Str(""), Str("say \"hi\""), Str("(,)")}},
        // Assignments: properties and variables look alike until the check
        ParseCase{"LevelZYX = 5", Form::Assignment, "LevelZYX", {Int(5)}},
        ParseCase{"x=other", Form::Assignment, "x", {Var("other")}},
        ParseCase{"s = \"\"", Form::Assignment, "s", {Str("")}},
        // Graphics worlds and waiting
        ParseCase{"g = gworld(160, 120)", Form::GraphicsWorld, "g", {}, 160, 120},
        ParseCase{"G = GWorld( 1 , 32767 )", Form::GraphicsWorld, "G", {}, 1, 32767},
        ParseCase{"wait(250)", Form::Wait, "wait", {}, 0, 0, 250},
        ParseCase{"WAIT ( 0 )", Form::Wait, "WAIT", {}, 0, 0, 0}));

struct RefusalCase {
    const char* text;
    const char* message;
};

class StatementRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(StatementRefusals, SayWhatIsWrongAndWhere) {
    const RefusalCase& c = GetParam();
    std::string error;
    EXPECT_FALSE(ParseStatement(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatementRefusals,
    testing::Values(
        RefusalCase{"", "expected a method, property or variable name at column 1"},
        RefusalCase{"12", "expected a method, property or variable name at column 1"},
        RefusalCase{"f(1, 2", "expected \",\" or \")\" at column 7"},
        RefusalCase{"f(1 2)", "expected \",\" or \")\" at column 5"},
        RefusalCase{"f(1,)", "expected a value at column 5"},
        RefusalCase{"f(1) x", "unexpected text at column 6"},
        RefusalCase{"f x", "unexpected text at column 3"},
        RefusalCase{"x =", "expected a value at column 4"},
        RefusalCase{"x = 1 2", "unexpected text at column 7"},
        RefusalCase{"f(\"open)", "the string has no closing quote at column 3"},
        RefusalCase{"f(2147483648)", "the integer 2147483648 does not fit in 32 bits at column 3"},
        RefusalCase{"f(-2147483649)",
                    "the integer -2147483649 does not fit in 32 bits at column 3"},
        RefusalCase{"f(&h100000000)", "expected &h and 1 to 8 hexadecimal digits at column 3"},
        RefusalCase{"f(&hG)", "expected &h and 1 to 8 hexadecimal digits at column 3"},
        RefusalCase{"f(&FF)", "expected &h and hexadecimal digits at column 3"},
        RefusalCase{"f(1e999)", "the double 1e999 is out of range at column 3"},
        RefusalCase{"f(1e)", "expected the digits of an exponent at column 3"},
        RefusalCase{"f(5abc)", "expected a number at column 3"},
        RefusalCase{"f(-)", "expected a number at column 3"},
        RefusalCase{"f(#)", "expected a value at column 3"},
        RefusalCase{"f(wait)", "wait is not a value at column 3"},
        RefusalCase{"true = 1", "a statement cannot start with true at column 1"},
        RefusalCase{"gworld(1, 2)", "a statement cannot start with gworld at column 1"},
        RefusalCase{"wait", "wait wants its milliseconds in parentheses: wait(MS) at column 5"},
        RefusalCase{"wait = 3", "wait wants its milliseconds in parentheses: wait(MS) at column 6"},
        RefusalCase{"wait(-1)",
                    "wait wants one whole number of milliseconds, 0 or more at column 5"},
        RefusalCase{"wait(1.5)",
                    "wait wants one whole number of milliseconds, 0 or more at column 5"},
        RefusalCase{"wait(1, 2)",
                    "wait wants one whole number of milliseconds, 0 or more at column 5"},
        RefusalCase{"g = gworld(0, 5)",
                    "gworld wants a width and a height, whole numbers from 1 to 32767 at column 5"},
        RefusalCase{"g = gworld(5, 32768)",
                    "gworld wants a width and a height, whole numbers from 1 to 32767 at column 5"},
        RefusalCase{"g = gworld(5)",
                    "gworld wants a width and a height, whole numbers from 1 to 32767 at column 5"},
        RefusalCase{
            "g = gworld(w, 5)",
            "gworld wants a width and a height, whole numbers from 1 to 32767 at column 5"}));

}  // namespace
}  // namespace script
}  // namespace studio
