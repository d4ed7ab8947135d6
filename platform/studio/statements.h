// zyxhost's statements, as written on its command line or in a script:
//   Name | Name(value, ...)         calls a method (a property read is a call without arguments)
//   Name = value                     assigns a computed property, or sets a variable
//   var = gworld(WIDTH, HEIGHT)      makes an offscreen graphics world for the variable
//   wait(MILLISECONDS)               moves the clock on and services the movies
// Values: integers (-12, &hFF), doubles (1.5, 2e-3), true, false, nil, "strings" ("" inside one
// is a quote), and variable names. Words are matched without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {
namespace script {

// A value as written in a statement.
struct Operand {
    enum class Kind { Integer, Double, Boolean, Nil, String, Variable };
    Kind kind = Kind::Nil;
    int32_t integer = 0;
    double number = 0.0;
    bool boolean = false;
    std::string text;  // String: the text with its quotes undone; Variable: the name as written
};

struct Statement {
    enum class Form { Call, Assignment, GraphicsWorld, Wait };
    std::string text;  // as given
    Form form = Form::Call;
    std::string name;               // Call: the method; Assignment, GraphicsWorld: the target
    std::vector<Operand> operands;  // Call: its arguments; Assignment: the one value
    int32_t width = 0;              // GraphicsWorld
    int32_t height = 0;
    int32_t milliseconds = 0;  // Wait
};

// The statement, or none with a message in *error.
std::optional<Statement> ParseStatement(std::string_view text, std::string* error);

// True for the words no variable may take: true, false, nil, wait and gworld.
bool IsReservedWord(std::string_view name);

}  // namespace script
}  // namespace studio
