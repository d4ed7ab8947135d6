#include "platform/studio/zyxhost_run.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/engine/base/engine_control.h"
#include "platform/studio/engine_errors.h"
#include "platform/studio/graphics_world.h"
#include "platform/studio/value_format.h"

namespace studio {

using script::PlannedArgument;
using script::PlannedStatement;
using script::VariableType;

namespace {

struct VariableValue {
    int32_t integer = 0;
    double number = 0.0;
    bool boolean = false;
    std::optional<std::string> text;  // none: nil
    const GraphicsWorld* world = nullptr;
};

std::string StatementNumber(std::size_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%03zu", number);
    return text;
}

}  // namespace

struct Session::Values {
    std::vector<VariableValue> variables;
    // Every world made, kept to the end: the plugin may have handed one to a movie.
    std::vector<std::unique_ptr<GraphicsWorld>> worlds;
};

namespace {

// Host strings and objects made for one call, released when it is over.
class CallTemporaries {
  public:
    explicit CallTemporaries(Host& host) : host_(host) {}
    ~CallTemporaries() {
        for (String* string : strings_) {
            host_.Release(string);
        }
        for (Object* object : objects_) {
            host_.Release(object);
        }
    }
    CallTemporaries(const CallTemporaries&) = delete;
    CallTemporaries& operator=(const CallTemporaries&) = delete;

    // Nil for no text, as the host passes an empty string.
    Value Text(const std::optional<std::string>& text) {
        if (!text || text->empty()) {
            return Value::Text(nullptr);
        }
        strings_.push_back(host_.NewString(*text, kUTF8));
        return Value::Text(strings_.back());
    }
    Value Keep(Object* object) {
        objects_.push_back(object);
        return Value::Reference(object);
    }

  private:
    Host& host_;
    std::vector<String*> strings_;
    std::vector<Object*> objects_;
};

class StatementRunner {
  public:
    StatementRunner(Host& host, Object* movie, const SessionOptions& options,
                    const script::Plan& plan, Session::Values& values, std::size_t number)
        : host_(host),
          movie_(movie),
          options_(options),
          plan_(plan),
          values_(values),
          number_(StatementNumber(number)) {}

    bool Run(const PlannedStatement& statement, StatementOutcome* outcome, std::string* problem) {
        outcome->statement = statement.text;
        bool ran = false;
        switch (statement.action) {
            case PlannedStatement::Action::Call:
                ran = Call(statement, outcome, problem);
                break;
            case PlannedStatement::Action::AssignProperty:
                ran = AssignProperty(statement, outcome);
                break;
            case PlannedStatement::Action::SetVariable:
                ran = SetVariable(statement);
                break;
            case PlannedStatement::Action::MakeGraphicsWorld:
                ran = MakeGraphicsWorld(statement, problem);
                break;
            case PlannedStatement::Action::Wait:
                engine_control::AdvanceTestClock(statement.milliseconds);
                MoviesTask(nullptr, 0);
                ran = true;
                break;
        }
        return ran && WriteGraphicsWorlds(statement, outcome, problem);
    }

  private:
    VariableValue& ValueOf(const script::VariableUse& use) {
        return values_.variables[use.variable];
    }

    VariableType TypeOf(const script::VariableUse& use) const {
        return plan_.variables[use.variable].type;
    }

    Value LiteralValue(const script::Operand& literal, CallTemporaries& temporaries) {
        switch (literal.kind) {
            case script::Operand::Kind::Integer:
                return Value::Integer(literal.integer);
            case script::Operand::Kind::Double:
                return Value::Double(literal.number);
            case script::Operand::Kind::Boolean:
                return Value::Boolean(literal.boolean ? 1 : 0);
            case script::Operand::Kind::String:
                return temporaries.Text(literal.text);
            default:
                return Value::Text(nullptr);  // nil: a null reference, string or object
        }
    }

    Value VariableValueOf(const script::VariableUse& use, CallTemporaries& temporaries) {
        const VariableValue& value = ValueOf(use);
        switch (TypeOf(use)) {
            case VariableType::Double:
                return Value::Double(value.number);
            case VariableType::Boolean:
                return Value::Boolean(value.boolean ? 1 : 0);
            case VariableType::String:
                return temporaries.Text(value.text);
            case VariableType::GraphicsWorld:
                return Value::Integer(value.world != nullptr ? value.world->Handle() : 0);
            default:
                return Value::Integer(value.integer);
        }
    }

    Argument ArgumentFor(const PlannedArgument& argument, CallTemporaries& temporaries) {
        switch (argument.kind) {
            case PlannedArgument::Kind::Literal:
                return LiteralValue(argument.literal, temporaries);
            case PlannedArgument::Kind::Variable:
                return VariableValueOf(argument.variable, temporaries);
            case PlannedArgument::Kind::ByRef:
                return argument.parameterType == Type::Double
                           ? Argument::ByRef(&ValueOf(argument.variable).number)
                           : Argument::ByRef(&ValueOf(argument.variable).integer);
            case PlannedArgument::Kind::GraphicsObject:
                return temporaries.Keep(host_.NewGraphics());
            case PlannedArgument::Kind::FolderItem:
                return temporaries.Keep(host_.NewFolderItem(argument.path));
            case PlannedArgument::Kind::MovieObject:
                return Value::Reference(argument.movie);
            case PlannedArgument::Kind::NilObject:
                break;
        }
        return Value::Reference(nullptr);
    }

    void NoteRaised(StatementOutcome* outcome) {
        // The exception pending when the call returns is the last one raised.
        if (!host_.raised().empty()) {
            outcome->raised = host_.raised().back();
        }
    }

    bool Call(const PlannedStatement& statement, StatementOutcome* outcome, std::string* problem) {
        Value result;
        {
            CallTemporaries temporaries(host_);
            std::vector<Argument> arguments;
            for (const PlannedArgument& argument : statement.arguments) {
                arguments.push_back(ArgumentFor(argument, temporaries));
            }
            result = host_.Call(*statement.method, movie_, arguments);
        }
        NoteRaised(outcome);
        for (const PlannedArgument& argument : statement.arguments) {
            if (argument.kind == PlannedArgument::Kind::ByRef) {
                const VariableValue& value = ValueOf(argument.variable);
                outcome->byref.emplace_back(argument.variable.spelling,
                                            argument.parameterType == Type::Double
                                                ? PrintedValue::Double(value.number)
                                                : PrintedValue::Integer(value.integer));
            }
        }
        return NoteResult(statement.method->declaration.result, result, outcome, problem);
    }

    bool NoteResult(Type type, const Value& result, StatementOutcome* outcome,
                    std::string* problem) {
        switch (type) {
            case Type::None:
                return true;
            case Type::Integer:
                outcome->result = PrintedValue::Integer(result.integer);
                return true;
            case Type::Double:
                outcome->result = PrintedValue::Double(result.number);
                return true;
            case Type::Boolean:
                outcome->result = PrintedValue::Boolean(result.boolean != 0);
                return true;
            case Type::String:
                outcome->result = TextResult(result.string);
                return true;
            default:
                return NotePicture(result.object, outcome, problem);
        }
    }

    // A string result comes with one reference for the caller.
    PrintedValue TextResult(String* string) {
        if (string == nullptr) {
            return PrintedValue::Nil();
        }
        std::string bytes = host_.Bytes(string);
        std::string text = Host::Convert(bytes, host_.EncodingOf(string), kUTF8).value_or(bytes);
        host_.Release(string);
        return PrintedValue::Text(text);
    }

    bool NotePicture(Object* picture, StatementOutcome* outcome, std::string* problem) {
        if (picture == nullptr) {
            outcome->result = PrintedValue::Nil();
            return true;
        }
        WrittenImage image;
        image.path = ImagePath("picture");
        bool written = host_.PictureSize(picture, &image.width, &image.height) &&
                       host_.WritePictureBMP(picture, image.path);
        host_.Release(picture);
        if (!written) {
            *problem = "cannot write the picture to " + image.path;
            return false;
        }
        outcome->picture = image;
        return true;
    }

    // NNN-what.bmp in the pictures folder, which is made when it is not there yet.
    std::string ImagePath(const std::string& what) const {
        std::error_code ignored;  // a folder that cannot be made shows when the file is written
        if (!options_.picturesFolder.empty()) {
            std::filesystem::create_directories(std::filesystem::u8path(options_.picturesFolder),
                                                ignored);
        }
        return PicturePath(options_.picturesFolder, number_ + "-" + what + ".bmp");
    }

    bool AssignProperty(const PlannedStatement& statement, StatementOutcome* outcome) {
        {
            CallTemporaries temporaries(host_);
            Argument value = ArgumentFor(statement.arguments[0], temporaries);
            host_.Assign(*statement.method, movie_, value.value);
        }
        NoteRaised(outcome);
        return true;
    }

    bool SetVariable(const PlannedStatement& statement) {
        const PlannedArgument& source = statement.arguments[0];
        VariableValue& target = ValueOf(statement.target);
        VariableValue literal;
        if (source.kind == PlannedArgument::Kind::Literal) {
            literal.integer = source.literal.integer;
            literal.number = source.literal.kind == script::Operand::Kind::Integer
                                 ? source.literal.integer
                                 : source.literal.number;
            literal.boolean = source.literal.boolean;
            if (source.literal.kind == script::Operand::Kind::String &&
                !source.literal.text.empty()) {
                literal.text = source.literal.text;
            }
        } else {
            literal = ValueOf(source.variable);
            if (TypeOf(source.variable) == VariableType::Integer) {
                literal.number = literal.integer;  // an integer given to a double variable
            }
        }
        target = literal;
        return true;
    }

    bool MakeGraphicsWorld(const PlannedStatement& statement, std::string* problem) {
        OSErr error = noErr;
        std::unique_ptr<GraphicsWorld> world =
            GraphicsWorld::Make(statement.width, statement.height, &error);
        if (world == nullptr) {
            *problem = "cannot make a " + std::to_string(statement.width) + "x" +
                       std::to_string(statement.height) +
                       " graphics world: " + DescribeEngineError(error);
            return false;
        }
        ValueOf(statement.target).world = world.get();
        ValueOf(statement.target).integer = world->Handle();
        values_.worlds.push_back(std::move(world));
        return true;
    }

    bool WriteGraphicsWorlds(const PlannedStatement& statement, StatementOutcome* outcome,
                             std::string* problem) {
        for (const script::VariableUse& use : statement.graphicsWorlds) {
            const GraphicsWorld* world = ValueOf(use).world;
            WrittenImage image;
            image.variable = use.spelling;
            image.path = ImagePath(use.spelling);
            if (world == nullptr || !WriteBMP(world->BottomUpPixels(), image.path)) {
                *problem = "cannot write graphics world " + use.spelling + " to " + image.path;
                return false;
            }
            image.width = world->width();
            image.height = world->height();
            outcome->graphicsWorlds.push_back(image);
        }
        return true;
    }

    Host& host_;
    Object* movie_;
    const SessionOptions& options_;
    const script::Plan& plan_;
    Session::Values& values_;
    std::string number_;
};

}  // namespace

std::string PicturePath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

Session::Session(Host& host, Object* movie, SessionOptions options)
    : host_(host),
      movie_(movie),
      options_(std::move(options)),
      values_(std::make_unique<Values>()) {}

Session::~Session() {
    host_.Release(movie_);
    for (Object* movie : plan_.movies) {
        host_.Release(movie);
    }
    values_.reset();
}

bool Session::Prepare(const std::vector<std::string>& statements, std::string* error) {
    std::vector<RegisteredMethod> none;
    const Registration* extension = host_.movieExtension();
    bool checked = script::CheckStatements(statements, extension ? extension->methods : none,
                                           options_.openMovie, &plan_, error);
    values_->variables.assign(plan_.variables.size(), VariableValue{});
    if (!checked) {
        plan_.statements.clear();
    }
    return checked;
}

bool Session::Run(std::ostream& out, std::string* error) {
    for (std::size_t i = 0; i < plan_.statements.size(); ++i) {
        const PlannedStatement& statement = plan_.statements[i];
        std::size_t faultsBefore = host_.faults().size();
        StatementOutcome outcome;
        std::string problem;
        StatementRunner runner(host_, movie_, options_, plan_, *values_, i + 1);
        if (!runner.Run(statement, &outcome, &problem)) {
            *error = "statement " + std::to_string(i + 1) + " (" + statement.text + "): " + problem;
            return false;
        }
        out << (options_.json ? FormatJson(outcome) : FormatLine(outcome)) << '\n';
        out.flush();
        for (std::size_t f = faultsBefore; options_.warnings && f < host_.faults().size(); ++f) {
            *options_.warnings << "zyxhost: statement " << i + 1
                               << ": the host noticed: " << host_.faults()[f] << '\n';
        }
    }
    return true;
}

}  // namespace studio
