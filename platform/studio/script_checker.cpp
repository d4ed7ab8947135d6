// The check that every statement passes before any runs: methods and overloads, arguments
// against their declared types, and the type each variable takes and keeps. Movie files given
// for movie parameters are opened here, so that a missing one stops the run before it starts.
#include <filesystem>
#include <optional>
#include <set>

#include "platform/studio/engine_errors.h"
#include "platform/studio/script_plan.h"

namespace studio {
namespace script {
namespace {

std::string WithArticle(std::string_view word) {
    bool vowel = !word.empty() && std::string_view("aeiou").find(word[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + std::string(word);
}

std::string DescribeLiteral(const Operand& operand) {
    switch (operand.kind) {
        case Operand::Kind::Integer:
            return "an integer";
        case Operand::Kind::Double:
            return "a double";
        case Operand::Kind::Boolean:
            return "a boolean";
        case Operand::Kind::String:
            return "a string";
        case Operand::Kind::Nil:
            return "nil";
        case Operand::Kind::Variable:
            break;
    }
    return "a variable";
}

std::optional<VariableType> TypeOfLiteral(const Operand& operand) {
    switch (operand.kind) {
        case Operand::Kind::Integer:
            return VariableType::Integer;
        case Operand::Kind::Double:
            return VariableType::Double;
        case Operand::Kind::Boolean:
            return VariableType::Boolean;
        case Operand::Kind::String:
            return VariableType::String;
        default:
            return std::nullopt;
    }
}

// Whether a value of that type can be passed for an integer, double or boolean parameter.
bool Fits(Type parameter, VariableType value) {
    switch (parameter) {
        case Type::Integer:
            return value == VariableType::Integer || value == VariableType::GraphicsWorld;
        case Type::Double:
            return value == VariableType::Integer || value == VariableType::Double;
        case Type::Boolean:
            return value == VariableType::Boolean;
        default:
            return false;
    }
}

// The argument counts a declaration accepts: its parameters, less the trailing ones with
// defaults.
struct Arity {
    std::size_t least = 0;
    std::size_t most = 0;
};

Arity ArityOf(const Declaration& declaration) {
    Arity arity;
    arity.most = declaration.parameters.size();
    arity.least = arity.most;
    while (arity.least > 0 && declaration.parameters[arity.least - 1].defaultText) {
        --arity.least;
    }
    return arity;
}

std::string DescribeArities(const std::vector<const RegisteredMethod*>& candidates) {
    std::set<std::size_t> counts;
    for (const RegisteredMethod* method : candidates) {
        Arity arity = ArityOf(method->declaration);
        for (std::size_t count = arity.least; count <= arity.most; ++count) {
            counts.insert(count);
        }
    }
    std::string text;
    std::size_t written = 0;
    for (std::size_t count : counts) {
        ++written;
        text += written == 1 ? "" : written == counts.size() ? " or " : ", ";
        text += std::to_string(count);
    }
    return text + (counts.size() == 1 && *counts.begin() == 1 ? " argument" : " arguments");
}

class Checker {
  public:
    Checker(const std::vector<RegisteredMethod>& methods, const MovieOpener& openMovie, Plan* plan)
        : methods_(methods), openMovie_(openMovie), plan_(*plan) {}

    bool Check(const Statement& statement, PlannedStatement* planned, std::string* problem) {
        planned->text = statement.text;
        problem_.clear();
        bool ok = false;
        switch (statement.form) {
            case Statement::Form::Call:
                ok = CheckCall(statement, planned);
                break;
            case Statement::Form::Assignment:
                ok = MethodsNamed(statement.name).empty() ? CheckSetVariable(statement, planned)
                                                          : CheckSetProperty(statement, planned);
                break;
            case Statement::Form::GraphicsWorld:
                ok = CheckGraphicsWorld(statement, planned);
                break;
            case Statement::Form::Wait:
                planned->action = PlannedStatement::Action::Wait;
                planned->milliseconds = statement.milliseconds;
                ok = true;
                break;
        }
        *problem = problem_;
        return ok;
    }

  private:
    bool Fail(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }

    std::vector<const RegisteredMethod*> MethodsNamed(const std::string& name) const {
        std::vector<const RegisteredMethod*> found;
        for (const RegisteredMethod& method : methods_) {
            if (!method.declaration.name.empty() &&
                EqualIgnoringCase(method.declaration.name, name)) {
                found.push_back(&method);
            }
        }
        return found;
    }

    std::optional<std::size_t> FindVariable(const std::string& name) const {
        for (std::size_t i = 0; i < plan_.variables.size(); ++i) {
            if (EqualIgnoringCase(plan_.variables[i].name, name)) {
                return i;
            }
        }
        return std::nullopt;
    }

    VariableUse UseVariable(const std::string& name) {
        std::optional<std::size_t> found = FindVariable(name);
        if (!found) {
            found = plan_.variables.size();
            plan_.variables.push_back(Variable{name, VariableType::Unset});
            knownText_.emplace_back();
        }
        return VariableUse{*found, name};
    }

    VariableType& TypeOf(const VariableUse& use) { return plan_.variables[use.variable].type; }

    void NoteGraphicsWorld(const VariableUse& use, PlannedStatement* planned) {
        if (TypeOf(use) != VariableType::GraphicsWorld) {
            return;
        }
        for (const VariableUse& noted : planned->graphicsWorlds) {
            if (noted.variable == use.variable) {
                return;
            }
        }
        planned->graphicsWorlds.push_back(use);
    }

    // A variable named as a value: it must be one, and hold something already.
    std::optional<VariableUse> ValueVariable(const Operand& operand) {
        if (!MethodsNamed(operand.text).empty()) {
            Fail(operand.text + " is a method; a value is a literal or a variable");
            return std::nullopt;
        }
        std::optional<std::size_t> found = FindVariable(operand.text);
        if (!found || plan_.variables[*found].type == VariableType::Unset) {
            Fail("variable " + operand.text + " has no value yet");
            return std::nullopt;
        }
        return VariableUse{*found, operand.text};
    }

    // ---- Calls

    const RegisteredMethod* ChooseOverload(const Statement& statement) {
        std::vector<const RegisteredMethod*> candidates = MethodsNamed(statement.name);
        if (candidates.empty()) {
            Fail(FindVariable(statement.name) ? statement.name + " is a variable, not a method"
                                              : "no method named " + statement.name);
            return nullptr;
        }
        std::size_t given = statement.operands.size();
        for (const RegisteredMethod* method : candidates) {
            if (method->declaration.parameters.size() == given) {
                return method;
            }
        }
        for (const RegisteredMethod* method : candidates) {
            Arity arity = ArityOf(method->declaration);
            if (arity.least <= given && given <= arity.most) {
                return method;
            }
        }
        Fail(candidates.front()->declaration.name + " takes " + DescribeArities(candidates) +
             ", not " + std::to_string(given));
        return nullptr;
    }

    bool CheckCall(const Statement& statement, PlannedStatement* planned) {
        const RegisteredMethod* method = ChooseOverload(statement);
        if (method == nullptr) {
            return false;
        }
        Type result = method->declaration.result;
        if (result == Type::Movie || result == Type::FolderItem || result == Type::Graphics) {
            return Fail(method->declaration.name + " gives " + WithArticle(TypeName(result)) +
                        ", which zyxhost cannot print");
        }
        planned->action = PlannedStatement::Action::Call;
        planned->method = method;
        for (std::size_t i = 0; i < statement.operands.size(); ++i) {
            const Parameter& parameter = method->declaration.parameters[i];
            PlannedArgument argument;
            argument.parameterType = parameter.type;
            std::string where = "argument " + std::to_string(i + 1) + " (" + parameter.name +
                                ") of " + method->declaration.name;
            bool ok = parameter.byref
                          ? CheckByRef(parameter, statement.operands[i], where, &argument)
                          : CheckValue(parameter.type, statement.operands[i], where, &argument);
            if (!ok) {
                return false;
            }
            if (statement.operands[i].kind == Operand::Kind::Variable) {
                NoteGraphicsWorld(argument.variable, planned);
            }
            planned->arguments.push_back(std::move(argument));
        }
        return true;
    }

    bool CheckByRef(const Parameter& parameter, const Operand& operand, const std::string& where,
                    PlannedArgument* argument) {
        if (operand.kind != Operand::Kind::Variable) {
            return Fail(where + " is byref: it takes a variable, not " + DescribeLiteral(operand));
        }
        if (!MethodsNamed(operand.text).empty()) {
            return Fail(where + " is byref: it takes a variable, and " + operand.text +
                        " is a method");
        }
        VariableType wanted = parameter.type == Type::Integer  ? VariableType::Integer
                              : parameter.type == Type::Double ? VariableType::Double
                                                               : VariableType::Unset;
        if (wanted == VariableType::Unset) {
            return Fail(where + " is a byref " + std::string(TypeName(parameter.type)) +
                        ", which the host cannot pass");
        }
        VariableUse use = UseVariable(operand.text);
        VariableType& type = TypeOf(use);
        if (type != VariableType::Unset && type != wanted) {
            return Fail(where + " takes " + DescribeType(wanted) + " variable, and " +
                        operand.text + " holds " + DescribeType(type));
        }
        type = wanted;
        argument->kind = PlannedArgument::Kind::ByRef;
        argument->variable = use;
        return true;
    }

    // A value for a parameter that is not byref, or for a property.
    bool CheckValue(Type type, const Operand& operand, const std::string& where,
                    PlannedArgument* argument) {
        std::optional<VariableType> given;  // none for nil
        std::optional<std::string> text;    // a string's text; none for nil and ""
        std::string described;
        if (operand.kind == Operand::Kind::Variable) {
            std::optional<VariableUse> use = ValueVariable(operand);
            if (!use) {
                return false;
            }
            given = TypeOf(*use);
            text = knownText_[use->variable];
            described = operand.text + ", which holds " + DescribeType(*given);
            argument->kind = PlannedArgument::Kind::Variable;
            argument->variable = *use;  // kept when the value becomes an object below
        } else {
            given = TypeOfLiteral(operand);
            if (operand.kind == Operand::Kind::String && !operand.text.empty()) {
                text = operand.text;
            }
            described = DescribeLiteral(operand);
            argument->kind = PlannedArgument::Kind::Literal;
            argument->literal = operand;
        }
        // The host passes an empty string as nil.
        bool nil = !given || (*given == VariableType::String && !text);
        bool fits = false;
        switch (type) {
            case Type::Graphics:
                // Any value but nil gives a graphics object.
                argument->kind =
                    nil ? PlannedArgument::Kind::NilObject : PlannedArgument::Kind::GraphicsObject;
                return true;
            case Type::Movie:
            case Type::FolderItem:
                if (nil) {
                    argument->kind = PlannedArgument::Kind::NilObject;
                    return true;
                }
                if (*given == VariableType::String) {
                    return ResolveFile(type, *text, where, argument);
                }
                break;
            case Type::Picture:
                if (!given) {
                    argument->kind = PlannedArgument::Kind::NilObject;
                    return true;
                }
                break;
            case Type::String:
                fits = !given || *given == VariableType::String;
                break;
            default:
                fits = given && Fits(type, *given);
                break;
        }
        return fits ? true
                    : Fail(where + " takes " + WithArticle(TypeName(type)) + ", not " + described);
    }

    // A string names a file: a folder item for it, or a movie opened from it now.
    bool ResolveFile(Type type, const std::string& path, const std::string& where,
                     PlannedArgument* argument) {
        if (type == Type::FolderItem) {
            argument->kind = PlannedArgument::Kind::FolderItem;
            std::error_code ignored;
            std::filesystem::path absolute =
                std::filesystem::absolute(std::filesystem::u8path(path), ignored);
            argument->path = absolute.empty() ? path : absolute.u8string();
            return true;
        }
        OSErr error = fnfErr;  // what a host that cannot open files says
        Object* movie = openMovie_ ? openMovie_(path, &error) : nullptr;
        if (movie == nullptr) {
            return Fail(where + ": cannot open the movie file " + path + ": " +
                        DescribeMovieFileError(error));
        }
        plan_.movies.push_back(movie);
        argument->kind = PlannedArgument::Kind::MovieObject;
        argument->movie = movie;
        return true;
    }

    // ---- Assignments

    bool CheckSetProperty(const Statement& statement, PlannedStatement* planned) {
        const RegisteredMethod* property = nullptr;
        for (const RegisteredMethod* method : MethodsNamed(statement.name)) {
            if (method->setter != nullptr && method->declaration.parameters.empty() &&
                method->declaration.result != Type::None) {
                property = method;
                break;
            }
        }
        if (property == nullptr) {
            return Fail(statement.name +
                        " is a method, not a computed property: it cannot be assigned");
        }
        planned->action = PlannedStatement::Action::AssignProperty;
        planned->method = property;
        PlannedArgument value;
        value.parameterType = property->declaration.result;
        if (!CheckValue(property->declaration.result, statement.operands[0],
                        "the value of " + property->declaration.name, &value)) {
            return false;
        }
        if (statement.operands[0].kind == Operand::Kind::Variable) {
            NoteGraphicsWorld(value.variable, planned);
        }
        planned->arguments.push_back(std::move(value));
        return true;
    }

    bool CheckSetVariable(const Statement& statement, PlannedStatement* planned) {
        const Operand& operand = statement.operands[0];
        std::optional<VariableType> valueType = TypeOfLiteral(operand);
        std::optional<std::string> text;
        PlannedArgument value;
        value.kind = PlannedArgument::Kind::Literal;
        value.literal = operand;
        if (operand.kind == Operand::Kind::Variable) {
            std::optional<VariableUse> source = ValueVariable(operand);
            if (!source) {
                return false;
            }
            valueType = TypeOf(*source);
            text = knownText_[source->variable];
            value.kind = PlannedArgument::Kind::Variable;
            value.variable = *source;
        } else if (operand.kind == Operand::Kind::String && !operand.text.empty()) {
            text = operand.text;
        }
        VariableUse target = UseVariable(statement.name);
        VariableType& type = TypeOf(target);
        if (type == VariableType::Unset && !valueType) {
            return Fail("nil gives " + statement.name + " no type: give it a string first");
        }
        if (type == VariableType::Unset) {
            type = *valueType;
        }
        bool fits = valueType ? *valueType == type || (type == VariableType::Double &&
                                                       *valueType == VariableType::Integer)
                              : type == VariableType::String;  // nil
        if (!fits) {
            return Fail(statement.name + " holds " + DescribeType(type) + "; it cannot take " +
                        (valueType ? DescribeType(*valueType) : std::string("nil")));
        }
        if (type == VariableType::String) {
            knownText_[target.variable] = text;
        }
        value.parameterType = Type::None;
        planned->action = PlannedStatement::Action::SetVariable;
        planned->target = target;
        if (value.kind == PlannedArgument::Kind::Variable) {
            NoteGraphicsWorld(value.variable, planned);
        }
        NoteGraphicsWorld(target, planned);
        planned->arguments.push_back(std::move(value));
        return true;
    }

    bool CheckGraphicsWorld(const Statement& statement, PlannedStatement* planned) {
        if (!MethodsNamed(statement.name).empty()) {
            return Fail(statement.name + " is a method; a graphics world goes into a variable");
        }
        VariableUse target = UseVariable(statement.name);
        VariableType& type = TypeOf(target);
        if (type != VariableType::Unset && type != VariableType::GraphicsWorld) {
            return Fail(statement.name + " holds " + DescribeType(type) +
                        "; it cannot take a graphics world");
        }
        type = VariableType::GraphicsWorld;
        planned->action = PlannedStatement::Action::MakeGraphicsWorld;
        planned->target = target;
        planned->width = statement.width;
        planned->height = statement.height;
        NoteGraphicsWorld(target, planned);
        return true;
    }

    const std::vector<RegisteredMethod>& methods_;
    const MovieOpener& openMovie_;
    Plan& plan_;
    // What each string variable holds at the statement being checked (none: nil). Strings
    // change only by assignment, so the check knows them, and can open the files they name.
    std::vector<std::optional<std::string>> knownText_;
    std::string problem_;
};

}  // namespace

std::string DescribeType(VariableType type) {
    switch (type) {
        case VariableType::Integer:
            return "an integer";
        case VariableType::Double:
            return "a double";
        case VariableType::Boolean:
            return "a boolean";
        case VariableType::String:
            return "a string";
        case VariableType::GraphicsWorld:
            return "a graphics world";
        case VariableType::Unset:
            break;
    }
    return "nothing yet";
}

bool CheckStatements(const std::vector<std::string>& texts,
                     const std::vector<RegisteredMethod>& methods, const MovieOpener& openMovie,
                     Plan* plan, std::string* error) {
    Checker checker(methods, openMovie, plan);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string problem;
        std::optional<Statement> statement = ParseStatement(texts[i], &problem);
        PlannedStatement planned;
        if (!statement || !checker.Check(*statement, &planned, &problem)) {
            *error = "statement " + std::to_string(i + 1) + " (" + texts[i] + "): " + problem;
            return false;
        }
        plan->statements.push_back(std::move(planned));
    }
    return true;
}

}  // namespace script
}  // namespace studio
