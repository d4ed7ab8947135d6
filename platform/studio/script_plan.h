// Statements after the check: each bound to its method, its arguments resolved against the
// declaration, its variables numbered and typed. Running a plan needs no more decisions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "platform/studio/statements.h"

namespace studio {
namespace script {

// A variable keeps the type of its first assignment or byref use.
enum class VariableType { Unset, Integer, Double, Boolean, String, GraphicsWorld };

// "an integer", "a graphics world", ...
std::string DescribeType(VariableType type);

struct Variable {
    std::string name;  // as first written
    VariableType type = VariableType::Unset;
};

// A variable as one statement names it.
struct VariableUse {
    std::size_t variable = 0;
    std::string spelling;
};

struct PlannedArgument {
    enum class Kind {
        Literal,         // `literal`, converted to the parameter's type
        Variable,        // the variable's value when the call is made
        ByRef,           // the variable's address
        NilObject,       // nil for an object parameter
        GraphicsObject,  // a new graphics object for the call
        FolderItem,      // a new folder item for the path `path`
        MovieObject,     // `movie`, opened during the check
    };
    Kind kind = Kind::Literal;
    Type parameterType = Type::None;
    Operand literal;
    VariableUse variable;
    std::string path;
    Object* movie = nullptr;
};

struct PlannedStatement {
    enum class Action { Call, AssignProperty, SetVariable, MakeGraphicsWorld, Wait };
    std::string text;  // as given
    Action action = Action::Call;
    const RegisteredMethod* method = nullptr;  // Call, AssignProperty
    // Call: one per parameter given; AssignProperty, SetVariable: the one value.
    std::vector<PlannedArgument> arguments;
    VariableUse target;  // SetVariable, MakeGraphicsWorld
    int32_t width = 0;   // MakeGraphicsWorld
    int32_t height = 0;
    int32_t milliseconds = 0;  // Wait
    // Every graphics-world variable the statement names, once each, in the order named.
    std::vector<VariableUse> graphicsWorlds;
};

struct Plan {
    std::vector<PlannedStatement> statements;
    std::vector<Variable> variables;
    // Movie objects opened during the check, each with one reference for whoever runs the plan.
    std::vector<Object*> movies;
};

// Opens a movie file as a host movie object (one reference for the caller); null, with the
// engine's error in *error, when it cannot.
using MovieOpener = std::function<Object*(const std::string& path, OSErr* error)>;

// Parses and checks the statements in order against `methods` (overloads chosen by the number
// of arguments) and the types of their variables, opening the movie files given for movie
// parameters. False, with a message naming the first statement that cannot run; the movies
// opened until then are in plan->movies all the same.
bool CheckStatements(const std::vector<std::string>& texts,
                     const std::vector<RegisteredMethod>& methods, const MovieOpener& openMovie,
                     Plan* plan, std::string* error);

}  // namespace script
}  // namespace studio
